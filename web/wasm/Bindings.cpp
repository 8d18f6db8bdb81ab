// What the page's JavaScript reaches of the observer: bytes go in and out as
// Uint8Array, texts as strings, the page's own work behind a hooks object.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PageObserver.h"
#include "vel/frame/ObjectModel.h"
#include "vel/frame/Settings.h"
#include "vel/service/Duration.h"

namespace coreview::web {
namespace {

using emscripten::val;

val Bytes(const std::string& iBytes) {
  // A view of this module's memory: copied before anything else runs here.
  return val(emscripten::typed_memory_view(iBytes.size(),
                                           reinterpret_cast<const unsigned char*>(iBytes.data())))
      .call<val>("slice");
}

// The hooks: {send(bytes), agree(leaderKey), tagHello(untagged, ticket),
// note(kind, line), activity(lines)}.
class HooksLink final : public PageLink {
 public:
  explicit HooksLink(val iHooks) : _hooks(std::move(iHooks)) {}
  void Send(const std::string& iBody) override { _hooks.call<void>("send", Bytes(iBody)); }
  void Agree(const std::string& iLeaderPublicKey) override {
    _hooks.call<void>("agree", Bytes(iLeaderPublicKey));
  }
  void TagHello(const std::string& iUntagged, int iTicket) override {
    _hooks.call<void>("tagHello", Bytes(iUntagged), iTicket);
  }
  void Note(NoteKind iKind, const std::string& iLine) override {
    static constexpr const char* kKinds[] = {"event", "fault", "progress"};
    _hooks.call<void>("note", std::string(kKinds[static_cast<int>(iKind)]), iLine);
  }
  void Activity(const std::vector<std::string>& iLines) override {
    val lines = val::array();
    for (const std::string& line : iLines) lines.call<void>("push", line);
    _hooks.call<void>("activity", lines);
  }

 private:
  val _hooks;
};

// The observer with the link it owns, as the page holds it.
class Observer {
 public:
  // The page is told what cannot be done as its JavaScript expects: an Error.
  Observer(const std::string& iSession, const std::string& iPublicKey, const std::string& iName,
           double iTimeoutMs, val iHooks)
      : _link(std::move(iHooks)) {
    vel::Expected<std::unique_ptr<PageObserver>> opened =
        PageObserver::Open(iSession, iPublicKey, iName,
                           std::chrono::milliseconds(static_cast<std::int64_t>(iTimeoutMs)), _link);
    if (!opened) Refused(opened.GetStatus());
    _observer = std::move(*opened);
  }

  void Receive(const std::string& iBytes, bool iSigned) { _observer->Receive(iBytes, iSigned); }
  void Agreed(bool iAgreed) { _observer->Agreed(iAgreed); }
  void HelloTagged(int iTicket, const std::string& iTag) { _observer->HelloTagged(iTicket, iTag); }
  void Disconnected() { _observer->Disconnected(); }
  void Reconnected(const std::string& iServer) { _observer->Reconnected(iServer); }
  void Tick() { _observer->Tick(); }
  void Leave() { _observer->Leave(); }
  std::string State() { return _observer->StateJson(); }
  std::string View() { return _observer->ViewJson(); }
  void SetFollowing(bool iFollowing) { _observer->SetFollowing(iFollowing); }
  void DefineDocument(const std::string& iName, val iPaths, const std::string& iDigest) {
    const vel::Status defined =
        _observer->DefineDocument(iName, emscripten::vecFromJSArray<std::string>(iPaths), iDigest);
    if (!defined) Refused(defined);
  }
  std::string PendingModels() const { return _observer->PendingModels(); }
  void Resume() { _observer->Resume(); }
  bool Welcomed() const { return _observer->Welcomed(); }
  bool Closed() const { return _observer->Closed(); }

 private:
  [[noreturn]] static void Refused(const vel::Status& iFailure) {
    val::global("Error").new_(iFailure.Why()).throw_();
  }

  HooksLink _link;
  std::unique_ptr<PageObserver> _observer;
};

// The frame as coreview prepares it: the module's switches as a script
// leaves them, no trace.
void Prepare() {
  vel::SetProjectActivationLevel(1);
  vel::SetDevelopmentStage(0);
  vel::SetTraceSink([](std::string_view, std::string_view) {});
}

std::vector<std::string> Components() {
  return vel::ComponentsWithFactory();
}

// A duration as coreview's options take one ("3s", "1500ms"), in
// milliseconds; -1 for a text that is none.
double DurationMs(const std::string& iText) {
  const std::optional<std::chrono::milliseconds> duration = vel::ParseDuration(iText);
  return duration ? static_cast<double>(duration->count()) : -1;
}

}  // namespace

EMSCRIPTEN_BINDINGS(coreview_observer) {
  emscripten::register_vector<std::string>("StringList");
  emscripten::function("prepare", &Prepare);
  emscripten::function("components", &Components);
  emscripten::function("durationMs", &DurationMs);
  emscripten::class_<Observer>("Observer")
      .constructor<std::string, std::string, std::string, double, emscripten::val>()
      .function("receive", &Observer::Receive)
      .function("agreed", &Observer::Agreed)
      .function("helloTagged", &Observer::HelloTagged)
      .function("disconnected", &Observer::Disconnected)
      .function("reconnected", &Observer::Reconnected)
      .function("tick", &Observer::Tick)
      .function("leave", &Observer::Leave)
      .function("state", &Observer::State)
      .function("view", &Observer::View)
      .function("setFollowing", &Observer::SetFollowing)
      .function("defineDocument", &Observer::DefineDocument)
      .function("pendingModels", &Observer::PendingModels)
      .function("resume", &Observer::Resume)
      .function("welcomed", &Observer::Welcomed)
      .function("closed", &Observer::Closed);
}

}  // namespace coreview::web
