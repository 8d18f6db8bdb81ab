#include "core/VELAfrCollabEnvelope.h"

HRESULT VELAfrCollabReadVersion(VELIBBStreamer* iStreamer, bool (*iAccepted)(int), int& oVersion) {
  oVersion = -1;
  const HRESULT rc = iStreamer->UnstreamInt(oVersion);
  if (FAILED(rc)) VELAfrCollabTraceLine("ERROR UnstreamInt for Version");
  if (!iAccepted(oVersion)) VELAfrCollabTraceLine("ERROR unknown Version");
  return rc;
}
