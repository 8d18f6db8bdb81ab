// An observer between processes as its command line makes it, alike in every
// program that has one: its name, its final state's file, the documents of
// its own, and its settings with the invite's secret.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "DocumentFiles.h"
#include "IdentityFile.h"
#include "ObserverReview.h"
#include "Options.h"
#include "vel/frame/Status.h"

namespace coreview {

struct ObserverStart {
  ObserverOptions options;
  // A named observer's key: it must last as long as the observer takes part.
  std::unique_ptr<IdentityFile> identity;
};

// Reads the files of --document (their warnings on oWarnings, each file given
// to iRead before its definition joins the options), then the invite from
// iInput up to its line's end. Fails on the first file or the invite that
// cannot be read.
vel::Expected<ObserverStart> ObserverFromCommandLine(
    const Options& iOptions, int iInput, std::ostream& oWarnings,
    const std::function<void(const DocumentFile&)>& iRead = {});

}  // namespace coreview
