/*
 * Defines the interface ids as compile-time hashes of names, ready before any dynamic initialiser
 * runs; fct_RetrieveMetaObject hashes class names the same way, so a changed spelling here breaks
 * the match with the meta-class.
 */
#include "objectmodel/GuidOf.h"
#include "vel/VELGUID.h"

using vel::detail::GuidOf;

constinit const IID IID_VELBaseUnknown = GuidOf("VELBaseUnknown");
constinit const IID IID_VELIcoMessenger = GuidOf("VELIcoMessenger");
constinit const IID IID_VELICreateInstance = GuidOf("VELICreateInstance");
constinit const IID IID_VELIAfrCommandHeadersAvailability =
    GuidOf("VELIAfrCommandHeadersAvailability");
constinit const IID IID_VELIAfrWindowId = GuidOf("VELIAfrWindowId");
constinit const IID IID_VELIBBStreamer = GuidOf("VELIBBStreamer");
constinit const IID IID_VELIICoReview = GuidOf("VELIICoReview");
