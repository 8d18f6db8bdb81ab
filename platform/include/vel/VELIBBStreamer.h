// The streamer that composes and reads the bytes of one collaboration message.
#pragma once

#include "vel/VELBaseUnknown.h"
#include "vel/VELTypes.h"
#include "vel/VELVar.h"

class VEL_EXPORT VELIBBStreamer : public VELBaseUnknown {
 public:
  ~VELIBBStreamer() override;
  virtual HRESULT BeginStream() = 0;
  virtual HRESULT StreamInt(int iValue) = 0;
  // Writes a NUL-terminated text.
  virtual HRESULT StreamString(const char* iText) = 0;
  // The composed buffer (null on failure) and its length; the buffer stays the
  // streamer's until ReleaseStreamBuffer or the streamer's end.
  virtual char* EndStream(int& oLength) = 0;
  virtual HRESULT ReleaseStreamBuffer() = 0;

  virtual HRESULT BeginUnstream(const char* iBuffer, int iLength) = 0;
  virtual HRESULT UnstreamInt(int& oValue) = 0;
  // Bytes that UnstreamString writes for the next string, terminator included.
  virtual HRESULT UnstreamStringLength(int& oCount) = 0;
  virtual HRESULT UnstreamString(char* oBuffer) = 0;
  virtual HRESULT EndUnstream() = 0;

  static VELMetaClass* MetaObject();
  static const char* ClassName();
};

using VELIBBStreamer_var = VELVar<VELIBBStreamer>;
