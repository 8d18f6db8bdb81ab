// Notices: blocking messages shown to the person at the participant, and the
// message catalogs they take their texts from.
#pragma once

#include <string>

#include "vel/VELBaseUnknown.h"
#include "vel/VELString.h"
#include "vel/VELTypes.h"

class VEL_EXPORT VELDlgNotify : public VELBaseUnknown {
 public:
  VELDlgNotify(VELBaseUnknown* iParent, const char* iName, unsigned int iStyle);
  VELDlgNotify(const VELDlgNotify&) = delete;
  VELDlgNotify& operator=(const VELDlgNotify&) = delete;
  ~VELDlgNotify() override;

  VELMetaClass* GetMetaObject() const override;
  static VELMetaClass* MetaObject();
  static const char* ClassName();

  // Shows the notice. A scripted or test run records it and goes on.
  void DisplayBlocked(const VELUnicodeString& iMessage, const VELUnicodeString& iTitle);
  // Hands the dialog to the frame, which destroys it once the current action ends.
  void RequestDelayedDestruction();

 private:
  std::string _name;
  unsigned int _style;
};

class VEL_EXPORT VELMsgCatalog {
 public:
  // The catalog's text for the key, or the default when the catalog or the key
  // is missing. Catalog text is used as it stands, never as a format.
  static VELUnicodeString BuildMessage(const VELString& iCatalog, const VELString& iKey,
                                       const VELUnicodeString* iParameters, int iCount,
                                       const VELUnicodeString& iDefault, void* iReserved);
};
