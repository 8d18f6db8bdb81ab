// The co-review as the collaboration service shows it: the current co-review,
// the application bus and its co-review notifications, collaboration users.
#pragma once

#include "vel/VELEventSubscriber.h"
#include "vel/VELTypes.h"
#include "vel/VELVar.h"

class VEL_EXPORT VELICollabUser : public VELBaseUnknown {
 public:
  ~VELICollabUser() override;
  virtual const char* GetUserName() = 0;
};

class VEL_EXPORT VELIICoReview : public VELBaseUnknown {
 public:
  ~VELIICoReview() override;
  virtual const char* GetCoReviewId() = 0;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};
using VELIICoReview_var = VELVar<VELIICoReview>;

class VEL_EXPORT VELCoReviewFactory {
 public:
  // The co-review that the current participant takes part in, or null.
  static VELIICoReview_var GetCurrentCoReview();
};

class VEL_EXPORT VELCollabSessionManager {
 public:
  // The current participant's application bus, or null.
  static VELEventSubscriber* GetApplicationBus();
};

class VEL_EXPORT VELCollabCoreviewEndNotif : public VELNotification {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

class VEL_EXPORT VELCollabCoreviewStartPublishNotif : public VELNotification {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

class VEL_EXPORT VELCollabCoreviewStartListenNotif : public VELNotification {
 public:
  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();
};
