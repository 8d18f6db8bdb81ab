// Keeps the frame's command restrictions for the leader's or the observer's
// mode in force while windows and workbenches change during a co-review.
#pragma once

#include "core/VELAfrCollabMeta.h"
#include "vel/VELInterfaces.h"

// The two mode fields are the whole state of the extension. They change only in
// ApplyCommandHeadersAvailability; the callbacks read them and leave them alone.
class VEL_EXPORT VELEAppFrmCommandHeadersAvailability : public VELIAfrCommandHeadersAvailability {
  VELAfrCollabDeclareDataExtension

 public:
  VELEAppFrmCommandHeadersAvailability();
  ~VELEAppFrmCommandHeadersAvailability() override;
  VELEAppFrmCommandHeadersAvailability(const VELEAppFrmCommandHeadersAvailability&) = delete;
  VELEAppFrmCommandHeadersAvailability& operator=(const VELEAppFrmCommandHeadersAvailability&) =
      delete;

  void ApplyCommandHeadersAvailability(unsigned int iMode) override;

  // Answers the last mode accepted, even when a callback has since applied it with flag 0.
  unsigned int CurrentMode() const { return currentMode; }
  unsigned int PreviousMode() const { return previousMode; }

 private:
  void OnWindowChanged(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                       VELSubscriberData iData, VELCallback iCallback);
  void OnWorkBenchOrShopChanged(VELCallbackInfo iEvent, void* iFrom, VELNotification* iNotification,
                                VELSubscriberData iData, VELCallback iCallback);

  // Holds 0 until a first request is accepted, then 128 or 256.
  unsigned int currentMode = 0;
  // The last accepted mode that differed from the current one; it stays 0 until a second,
  // different mode is accepted.
  unsigned int previousMode = 0;
};
