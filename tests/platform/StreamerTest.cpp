// The streamer's wire: values read back in order and type, every read checked
// against the bytes left, paths resolved in the receiver's open documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/FrameFixture.h"
#include "vel/VELPathElement.h"
#include "vel/VELcoMessengerAdapter.h"
#include "vel/frame/ObjectModel.h"

namespace {

using vel::testing::FrameFixture;

// Four bytes, little-endian.
std::string Le32(std::uint32_t iValue) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(iValue >> shift);
  return bytes;
}

// The fixture supplies both halves of a round trip: Compose turns a writing lambda into the bytes
// of one message, and Reader opens a streamer on such bytes. PadListThen builds on Compose for
// tests that need a path list at the front. Which documents a path may come from or resolve in
// depends on the current participant, so tests with a second participant compose first, then enter
// a CurrentParticipantScope and read under it. The fixture's own participant is the sender in
// those tests.
class StreamerTest : public FrameFixture {
 protected:
  VELIBBStreamer_var NewStreamer() {
    // EXPECT is used in these helpers because a gtest ASSERT returns from the function with no
    // value, which a helper that returns something cannot do. A failure here is recorded and the
    // test goes on.
    VELIBBStreamer_var streamer;
    EXPECT_EQ(VELcoMessengerAdapter::GetAStreamer(streamer), S_OK);
    return streamer;
  }

  // Composes a message with iWrite and hands back its bytes.
  template <class Write>
  std::string Compose(Write&& iWrite) {
    VELIBBStreamer_var streamer = NewStreamer();
    EXPECT_EQ(streamer->BeginStream(), S_OK);
    iWrite(streamer.Get());
    int length = 0;
    char* buffer = streamer->EndStream(length);
    EXPECT_NE(buffer, nullptr);
    // The bytes are copied out before ReleaseStreamBuffer gives the buffer back. The length is
    // passed because a message holds zero bytes, in its integers and terminators, at which a plain
    // C string would stop.
    std::string bytes(buffer, static_cast<std::size_t>(length));
    streamer->ReleaseStreamBuffer();
    return bytes;
  }

  // A message: a list of the path of "Bracket/Body/Pad", opened in a window,
  // then what iThen(streamer, that path) writes.
  template <class Then>
  std::string PadListThen(Then&& iThen) {
    // Opens the document in the participant current at the call, so a test that reads the bytes
    // back without changing participant can resolve the path too.
    Open("Bracket");
    VELPathElement* pad = NewPath("Bracket/Body/Pad");
    VELListPtrVELPathElement list;
    list.Append(pad);
    std::string bytes = Compose([&](VELIBBStreamer* s) {
      VELcoMessengerAdapter::StreamIdentifiableEntityPathList(s, list, 0);
      iThen(s, *pad);
    });
    // Released after Compose, since both the list and iThen use the path while the message is
    // being written.
    pad->Release();
    return bytes;
  }

  // BeginUnstream is handed a pointer into iBytes, so the tests keep the string alive until their
  // last read.
  VELIBBStreamer_var Reader(const std::string& iBytes) {
    VELIBBStreamer_var streamer = NewStreamer();
    EXPECT_EQ(streamer->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size())), S_OK);
    return streamer;
  }

  // Reads in two steps: UnstreamStringLength tells the size without moving on, then UnstreamString
  // fills the text and consumes the field. The two markers in angle brackets make a failed step
  // show up in the comparison of the caller.
  std::string ReadString(VELIBBStreamer* iStreamer) {
    int count = 0;
    if (FAILED(iStreamer->UnstreamStringLength(count))) return "<no length>";
    // The count includes the terminator, so the text has room for it: "x" gives a count of 2. An
    // empty string still counts 1, which leaves pop_back something to remove.
    std::string text(static_cast<std::size_t>(count), '?');
    if (FAILED(iStreamer->UnstreamString(text.data()))) return "<no string>";
    text.pop_back();  // the terminator
    return text;
  }
};

TEST_F(StreamerTest, IntsAndStringsComeBackInOrder) {
  const std::string bytes = Compose([](VELIBBStreamer* s) {
    s->StreamInt(-7);
    s->StreamString("Part Design");
    s->StreamString("");
    s->StreamInt(0x7fffffff);
  });
  VELIBBStreamer_var reader = Reader(bytes);
  int value = 0;
  ASSERT_EQ(reader->UnstreamInt(value), S_OK);
  EXPECT_EQ(value, -7);
  int count = 0;
  // Asking for the length leaves the position where it was: ReadString asks again below and still
  // gets the whole "Part Design", 11 characters and the terminator.
  ASSERT_EQ(reader->UnstreamStringLength(count), S_OK);
  EXPECT_EQ(count, 12);  // the terminator counts
  EXPECT_EQ(ReadString(reader.Get()), "Part Design");
  EXPECT_EQ(ReadString(reader.Get()), "");
  ASSERT_EQ(reader->UnstreamInt(value), S_OK);
  EXPECT_EQ(value, 0x7fffffff);
  EXPECT_EQ(reader->EndUnstream(), S_OK);
}

TEST_F(StreamerTest, AReadOfTheWrongTypeOrPastTheEndFailsAndMovesNothing) {
  const std::string bytes = Compose([](VELIBBStreamer* s) { s->StreamString("x"); });
  VELIBBStreamer_var reader = Reader(bytes);
  // A value no read would produce here, so that a failed read that wrote to its output would be
  // noticed.
  int value = 42;
  EXPECT_LT(reader->UnstreamInt(value), 0);
  EXPECT_EQ(value, 42);
  // The string is still readable after the failed integer read, so the mismatch was found before
  // the position moved.
  EXPECT_EQ(ReadString(reader.Get()), "x");
  EXPECT_LT(reader->UnstreamInt(value), 0);
  int count = 0;
  EXPECT_LT(reader->UnstreamStringLength(count), 0);
  // Failed reads do not linger in the streamer: the one field has been consumed, so the message
  // ends cleanly in spite of the three refusals.
  EXPECT_EQ(reader->EndUnstream(), S_OK);
}

TEST_F(StreamerTest, TruncatedAndForgedFieldsAreRefused) {
  // The message is 14 bytes: one for the type, four for the length, then "Assembly" and its
  // terminator, 9 in all. The forgeries below each alter one part of that layout.
  const std::string good = Compose([](VELIBBStreamer* s) { s->StreamString("Assembly"); });
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string longer = good;
  // Index 1 is the first byte of the length. With the low byte first, 9 becomes 127, while 9 bytes
  // are left.
  longer[1] = '\x7f';  // a length far beyond the message
  std::string unterminated = good;
  unterminated.back() = 'x';
  std::string inner = good;
  inner[6] = '\0';  // inside the text
  // A type byte and a length of 0. Even an empty string has length 1 for its terminator, so 0
  // cannot come from StreamString.
  std::string zero = good.substr(0, 1) + std::string(4, '\0');
  // The truncated case announces 9 bytes and has 7. Each case gets its own reader, and the length
  // is refused as well as the text, so a caller who sizes a buffer from it does not get a bad
  // number.
  for (const Case& c :
       {Case{"truncated", good.substr(0, good.size() - 2)}, Case{"forged length", longer},
        Case{"no terminator", unterminated}, Case{"inner NUL", inner}, Case{"zero length", zero}}) {
    VELIBBStreamer_var reader = Reader(c.bytes);
    int count = -1;
    EXPECT_LT(reader->UnstreamStringLength(count), 0) << c.what;
    EXPECT_EQ(count, -1) << c.what;
    // Larger than the genuine text needs, so a refusal cannot be put down to the buffer.
    char buffer[64];
    EXPECT_LT(reader->UnstreamString(buffer), 0) << c.what;
  }
}

TEST_F(StreamerTest, BytesLeftOverMakeEndUnstreamFail) {
  const std::string bytes = Compose([](VELIBBStreamer* s) {
    s->StreamInt(1);
    s->StreamInt(2);
  });
  VELIBBStreamer_var reader = Reader(bytes);
  int value = 0;
  reader->UnstreamInt(value);
  // Each integer takes 5 bytes, so one read leaves 5 of the 10 unread.
  EXPECT_LT(reader->EndUnstream(), 0);
}

// The bytes of a path list as the wire lays them out: an entity whose parent
// comes just before it by its name, any other by its identifier.
TEST_F(StreamerTest, PathsAreWrittenAsTheWireLaysThemOut) {
  Open("Bracket");
  const auto entity = [&](const char* iIdentifier) {
    return participant->ResolveOpenEntity(iIdentifier);
  };
  // A body: its flags, its count, then each entity's link, length and text.
  const auto body = [](std::initializer_list<std::pair<char, std::string>> iEntities) {
    std::string bytes(1, '\0');
    bytes.append(Le32(static_cast<std::uint32_t>(iEntities.size())));
    for (const auto& [link, text] : iEntities) {
      bytes.push_back(link);
      bytes.append(Le32(static_cast<std::uint32_t>(text.size())));
      bytes.append(text);
    }
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<const vel::Entity*> chain;
    std::string body;
  };
  const Case cases[] = {
      {"an entity's path",
       {entity("Bracket"), entity("Bracket/Body"), entity("Bracket/Body/Pad")},
       body({{0, "Bracket"}, {1, "Body"}, {1, "Pad"}})},
      {"from below the root",
       {entity("Bracket/Body"), entity("Bracket/Body/Pocket")},
       body({{0, "Bracket/Body"}, {1, "Pocket"}})},
      {"a level left out",
       {entity("Bracket"), entity("Bracket/Body/Pad")},
       body({{0, "Bracket"}, {0, "Bracket/Body/Pad"}})},
      {"empty", {}, body({})},
  };
  for (const Case& c : cases) {
    VELPathElement path(c.chain);
    VELListPtrVELPathElement list;
    list.Append(&path);
    const std::string bytes = Compose([&](VELIBBStreamer* s) {
      VELcoMessengerAdapter::StreamIdentifiableEntityPathList(s, list, 0);
      VELcoMessengerAdapter::StreamIdentifiableEntityPath(s, path, 0);
    });
    std::string expected(1, '\x04');
    expected.append(Le32(1)).append(c.body).append(1, '\x03').append(c.body);
    EXPECT_EQ(bytes, expected) << c.name;
  }
}

TEST_F(StreamerTest, PathListsResolveInTheReceiversOpenDocuments) {
  Open("Bracket");
  VELPathElement* pad = NewPath("Bracket/Body/Pad");
  VELPathElement* sketch = NewPath("Bracket/Sketch");
  VELListPtrVELPathElement list;
  list.Append(pad);
  list.Append(sketch);
  const std::string bytes = Compose([&](VELIBBStreamer* s) {
    EXPECT_EQ(VELcoMessengerAdapter::StreamIdentifiableEntityPathList(s, list, 0), S_OK);
    EXPECT_EQ(VELcoMessengerAdapter::StreamIdentifiableEntityPath(s, *pad, 0), S_OK);
  });

  vel::Participant receiver("observer", vel::testing::SampleLibrary());
  vel::CurrentParticipantScope scope(&receiver);
  receiver.Layout().OpenWindow(*receiver.LoadDocument("Bracket"));
  VELIBBStreamer_var reader = Reader(bytes);
  VELRTCMsgVersionInfo version;
  VELListPtrVELPathElement read;
  ASSERT_EQ(
      VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, read, 0),
      S_OK);
  ASSERT_EQ(read.Size(), 2);
  EXPECT_EQ(read[1]->Identifier(), "Bracket/Body/Pad");
  EXPECT_EQ(read[1]->GetSize(), 3);
  EXPECT_EQ(read[2]->Identifier(), "Bracket/Sketch");
  EXPECT_EQ(&read[1]->Leaf()->OwnerDocument(), receiver.FindLoadedDocument("Bracket"));
  VELPathElement single;
  ASSERT_EQ(VELcoMessengerAdapter::UnstreamIdentifiableEntityPath(reader.Get(), version, single, 0),
            S_OK);
  EXPECT_EQ(single.Identifier(), "Bracket/Body/Pad");
  EXPECT_EQ(reader->EndUnstream(), S_OK);
  pad->Release();
  sketch->Release();
}

TEST_F(StreamerTest, PathsTheReceiverCannotResolveAreLeftOutAndCounted) {
  const std::string bytes = PadListThen([](VELIBBStreamer* s, const VELPathElement& iPad) {
    VELcoMessengerAdapter::StreamIdentifiableEntityPath(s, iPad, 0);
  });

  vel::Participant receiver("observer", vel::testing::SampleLibrary());
  vel::CurrentParticipantScope scope(&receiver);
  receiver.LoadDocument("Bracket");  // loaded, but no window shows it
  VELIBBStreamer_var reader = Reader(bytes);
  VELRTCMsgVersionInfo version;
  VELListPtrVELPathElement read;
  // A path that does not resolve is no error: the call succeeds, the list comes out shorter and
  // the bytes are consumed, which lets the single path after it be read.
  EXPECT_EQ(
      VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, read, 0),
      S_OK);
  EXPECT_EQ(read.Size(), 0);
  VELPathElement single;
  EXPECT_EQ(VELcoMessengerAdapter::UnstreamIdentifiableEntityPath(reader.Get(), version, single, 0),
            S_OK);
  EXPECT_EQ(single.GetSize(), 0);
  // One for the path in the list and one for the single path. A caller learns of them from this
  // count, as both results are S_OK.
  EXPECT_EQ(receiver.Record().unresolvedPaths, 2);
}

TEST_F(StreamerTest, APathIntoADocumentShownOnlyInPrivateWindowsIsWithheld) {
  Open("Gearbox", /*iShared=*/false);
  VELPathElement* shaft = NewPath("Gearbox/Shaft");
  const std::string bytes = Compose([&](VELIBBStreamer* s) {
    VELcoMessengerAdapter::StreamIdentifiableEntityPath(s, *shaft, 0);
  });
  shaft->Release();
  EXPECT_EQ(bytes.find("Gearbox"), std::string::npos);
  EXPECT_EQ(bytes.find("Shaft"), std::string::npos);

  // Even a receiver that has the document open learns nothing.
  vel::Participant receiver("observer", vel::testing::SampleLibrary());
  vel::CurrentParticipantScope scope(&receiver);
  receiver.Layout().OpenWindow(*receiver.LoadDocument("Gearbox"));
  VELIBBStreamer_var reader = Reader(bytes);
  VELRTCMsgVersionInfo version;
  VELPathElement read;
  EXPECT_EQ(VELcoMessengerAdapter::UnstreamIdentifiableEntityPath(reader.Get(), version, read, 0),
            S_OK);
  EXPECT_EQ(read.GetSize(), 0);
}

TEST_F(StreamerTest, AForgedListCountFailsTheReadAndChangesNothing) {
  Open("Bracket");
  VELListPtrVELPathElement empty;
  std::string bytes = Compose([&](VELIBBStreamer* s) {
    VELcoMessengerAdapter::StreamIdentifiableEntityPathList(s, empty, 0);
  });
  // Bytes 1 to 4 hold the count, low byte first, so the list now claims 0x7fffffff paths with
  // nothing behind it. The read has to refuse the count before it reserves room for it.
  bytes[1] = '\xff';
  bytes[2] = '\xff';
  bytes[3] = '\xff';
  bytes[4] = '\x7f';
  VELIBBStreamer_var reader = Reader(bytes);
  VELRTCMsgVersionInfo version;
  VELListPtrVELPathElement read;
  EXPECT_LT(
      VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, read, 0), 0);
  EXPECT_EQ(read.Size(), 0);
}

TEST_F(StreamerTest, AListBadPastItsFirstPathsFailsTheReadAndChangesNothing) {
  Open("Bracket");
  VELPathElement* pad = NewPath("Bracket/Body/Pad");
  VELPathElement* sketch = NewPath("Bracket/Sketch");
  VELListPtrVELPathElement list;
  list.Append(pad);
  list.Append(sketch);
  std::string bytes = Compose([&](VELIBBStreamer* s) {
    VELcoMessengerAdapter::StreamIdentifiableEntityPathList(s, list, 0);
  });
  pad->Release();
  sketch->Release();
  // The link of the second path's first entity, after the list header and
  // the first path's body.
  const std::size_t second = 1 + 4 + (1 + 4) + (5 + 7) + (5 + 4) + (5 + 3);
  ASSERT_EQ(bytes.substr(second + 5 + 5, 7), "Bracket");
  bytes[second + 5] = '\x07';
  vel::Participant receiver("observer", vel::testing::SampleLibrary());
  vel::CurrentParticipantScope scope(&receiver);
  receiver.Layout().OpenWindow(*receiver.LoadDocument("Bracket"));
  VELIBBStreamer_var reader = Reader(bytes);
  VELRTCMsgVersionInfo version;
  VELListPtrVELPathElement read;
  EXPECT_LT(
      VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, read, 0), 0);
  EXPECT_EQ(read.Size(), 0);
  EXPECT_EQ(receiver.Record().unresolvedPaths, 0);
  EXPECT_LT(reader->EndUnstream(), 0);  // the read took nothing
}

// A sender and a receiver, each with its documents open in shared windows;
// the sender writes lists of chains of its entities.
class ListEnds {
 public:
  explicit ListEnds(const vel::DocumentLibrary& iLibrary) : ListEnds(iLibrary, iLibrary) {}
  ListEnds(const vel::DocumentLibrary& iSender, const vel::DocumentLibrary& iReceiver)
      : sender("leader", iSender), receiver("observer", iReceiver) {
    for (vel::Participant* participant : {&sender, &receiver}) {
      vel::CurrentParticipantScope scope(participant);
      for (const std::string& name : participant->Library().Names()) {
        participant->nextWindowCollaborated = true;
        participant->Layout().OpenWindow(*participant->LoadDocument(name));
      }
    }
  }

  // Each chain given by the identifiers of its entities, from its start.
  std::string Write(const std::vector<std::vector<std::string>>& iChains) {
    vel::CurrentParticipantScope scope(&sender);
    VELListPtrVELPathElement list;
    for (const std::vector<std::string>& chain : iChains) {
      std::vector<const vel::Entity*> entities;
      entities.reserve(chain.size());
      for (const std::string& identifier : chain)
        entities.push_back(sender.ResolveOpenEntity(identifier));
      list.Append(new VELPathElement(entities));
    }
    VELIBBStreamer_var streamer;
    VELcoMessengerAdapter::GetAStreamer(streamer);
    streamer->BeginStream();
    EXPECT_EQ(VELcoMessengerAdapter::StreamIdentifiableEntityPathList(streamer.Get(), list, 0),
              S_OK);
    int length = 0;
    const char* buffer = streamer->EndStream(length);
    // The list holds plain pointers and no references, so the reference each path was born with is
    // given up here, once the message has been written.
    for (VELPathElement* path : list) path->Release();
    // The string is built before the locals are destroyed, so the bytes are copied while the
    // streamer still holds them.
    return {buffer, static_cast<std::size_t>(length)};
  }

  // The read's result, and each path read as the identifiers of its chain.
  HRESULT Read(const std::string& iBytes, std::vector<std::vector<std::string>>& oChains,
               VELListPtrVELPathElement* oPaths = nullptr) {
    // Read enters the receiver's scope itself, as Write does the sender's, so a test can nest the
    // two calls without setting a participant.
    vel::CurrentParticipantScope scope(&receiver);
    VELIBBStreamer_var reader;
    VELcoMessengerAdapter::GetAStreamer(reader);
    reader->BeginUnstream(iBytes.data(), static_cast<int>(iBytes.size()));
    VELRTCMsgVersionInfo version;
    VELListPtrVELPathElement read;
    const HRESULT result =
        VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, read, 0);
    // A failed read leaves the position where it was, so the end of the message is checked after a
    // success alone. The loops below then find an empty list and leave the outputs alone.
    if (SUCCEEDED(result)) {
      EXPECT_EQ(reader->EndUnstream(), S_OK);
    }
    for (const VELPathElement* path : read) {
      std::vector<std::string> chain;
      chain.reserve(static_cast<std::size_t>(path->GetSize()));
      for (const vel::Entity* entity : path->Chain()) chain.push_back(entity->Identifier());
      // The document's name is the identifier up to the first slash. For a root such as "Big"
      // there is none, find gives npos and substr takes the whole.
      EXPECT_EQ(&path->Leaf()->OwnerDocument(),
                receiver.FindLoadedDocument(chain[0].substr(0, chain[0].find('/'))));
      oChains.push_back(std::move(chain));
    }
    if (oPaths)
      for (VELPathElement* path : read) {
        // The paths made by a list read go with the reader unless someone else holds them. The
        // added reference keeps them past this function, and the caller must release each one.
        path->AddRef();
        oPaths->Append(path);
      }
    return result;
  }

  vel::Participant sender;
  vel::Participant receiver;
};

// The identifiers of the entities from the root to the one given: "A/B" is
// {"A", "A/B"}.
std::vector<std::string> ChainOf(const std::string& iIdentifier) {
  // "Big/Body/F1" has slashes at 3 and 8, which give "Big" and "Big/Body"; the whole identifier is
  // added last. Stepping past each slash keeps find from returning the same one again. A root
  // gives a chain of one.
  std::vector<std::string> chain;
  for (std::size_t slash = 0; (slash = iIdentifier.find('/', slash)) != std::string::npos; ++slash)
    chain.push_back(iIdentifier.substr(0, slash));
  chain.push_back(iIdentifier);
  return chain;
}

// A list read looks ahead among many children of one parent; paths of other
// depths and parents, and paths that do not resolve, must come out as they
// went in all the same.
TEST(StreamerListTest, ListsAmongManyChildrenResolveEveryPathInOrder) {
  vel::DocumentLibrary library;
  vel::DocumentDefinition big{"Big", "Part", {"Other/X", "Deep/A/B/C/D/E"}};
  for (int i = 0; i < 5000; ++i) big.entities.push_back("Body/F" + std::to_string(i));
  vel::testing::Define(library, big);
  std::vector<std::string> sent = {"Big/Body/F1",    "Big/Body/F2", "Big/Other/X",
                                   "Big/Body/F4999", "Big",         "Big/Deep/A/B/C/D/E",
                                   "Big/Body/F3",    "Big/Deep/A"};
  for (int i = 10; i < 40; ++i) sent.push_back("Big/Body/F" + std::to_string(i));
  // The receiver's copy lacks two of the features.
  vel::DocumentLibrary fewer;
  std::erase(big.entities, "Body/F3");
  std::erase(big.entities, "Body/F11");
  vel::testing::Define(fewer, big);
  ListEnds ends(library, fewer);
  std::vector<std::vector<std::string>> chains;
  std::transform(sent.begin(), sent.end(), std::back_inserter(chains), ChainOf);
  std::vector<std::vector<std::string>> read;
  ASSERT_EQ(ends.Read(ends.Write(chains), read), S_OK);
  std::erase(chains, ChainOf("Big/Body/F3"));
  std::erase(chains, ChainOf("Big/Body/F11"));
  EXPECT_EQ(read, chains);
  EXPECT_EQ(ends.receiver.Record().unresolvedPaths, 2);
  ASSERT_EQ(read.size(), chains.size());
  EXPECT_EQ(read[5].size(), 7u);  // the deep one, chain past what a path holds inline
}

// Paths that start where they like (a root, or any entity, written by its
// identifier), in documents taken in turns, with the same leaf or the same
// start as the path before, or resolving no further than a part of it: each
// comes out as it went in.
TEST(StreamerListTest, PathsOfEveryStartAndDepthResolveWhateverThePathBeforeThem) {
  vel::DocumentLibrary library;
  vel::testing::Define(
      library, {"Bracket", "Part", {"Body/Pad", "Body/Pocket", "Sketch", "Other/Body/Pad"}});
  vel::testing::Define(library, {"Gearbox", "Product", {"Shaft", "Body/Pad"}});
  ListEnds ends(library);
  const std::vector<std::vector<std::string>> chains = {
      {"Bracket", "Bracket/Body", "Bracket/Body/Pad"},
      {"Bracket", "Bracket/Body", "Bracket/Body/Pad"},
      {"Bracket", "Bracket/Body", "Bracket/Body/Pocket"},
      {"Gearbox", "Gearbox/Body", "Gearbox/Body/Pad"},
      {"Bracket/Body", "Bracket/Body/Pad"},
      {"Bracket/Other/Body", "Bracket/Other/Body/Pad"},
      {"Bracket/Body/Pad"},
      {"Bracket", "Bracket/Other", "Bracket/Other/Body", "Bracket/Other/Body/Pad"},
      {"Bracket", "Bracket/Body", "Bracket/Body/Pad"},
      {"Bracket", "Bracket/Sketch"},
      {"Bracket"},
      {"Gearbox", "Gearbox/Shaft"},
      {"Bracket/Body", "Bracket/Body/Pocket"},
  };
  std::vector<std::vector<std::string>> read;
  ASSERT_EQ(ends.Read(ends.Write(chains), read), S_OK);
  EXPECT_EQ(read, chains);
}

// The path elements of a list longer than one block of them: those kept
// outlive the list and its streamer in any order, and everything goes with
// the last of them; a list that runs out of memory past its first block
// leaves nothing behind.
TEST(StreamerListTest, PathElementsOfALongListLiveAndGoOneByOne) {
  constexpr int kPaths = 5000;
  vel::DocumentLibrary library;
  vel::DocumentDefinition big{"Big", "Part", {}};
  for (int i = 0; i < kPaths; ++i) big.entities.push_back("Body/F" + std::to_string(i));
  vel::testing::Define(library, big);
  ListEnds ends(library);
  std::vector<std::vector<std::string>> chains;
  chains.reserve(kPaths);
  for (int i = 0; i < kPaths; ++i)
    chains.push_back({"Big", "Big/Body", "Big/Body/F" + std::to_string(i)});
  const std::string bytes = ends.Write(chains);
  const long before = vel::LiveObjectCount();

  vel::faults::FailAllocation(4500);
  std::vector<std::vector<std::string>> none;
  EXPECT_EQ(ends.Read(bytes, none), E_OUTOFMEMORY);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(vel::LiveObjectCount(), before);
  vel::faults::Reset();

  VELListPtrVELPathElement kept;
  std::vector<std::vector<std::string>> read;
  {
    VELListPtrVELPathElement all;
    ASSERT_EQ(ends.Read(bytes, read, &all), S_OK);
    for (int i = 0; i < all.Size(); ++i) {
      if (i % 7 == 0)
        kept.Append(all[i + 1]);
      else
        all[i + 1]->Release();
    }
  }
  EXPECT_EQ(read, chains);
  EXPECT_EQ(vel::LiveObjectCount(), before + kept.Size());
  for (int i = kept.Size(); i >= 1; --i) {
    EXPECT_EQ(kept[i]->Identifier(), "Big/Body/F" + std::to_string(7 * (i - 1)));
    kept[i]->Release();
  }
  EXPECT_EQ(vel::LiveObjectCount(), before);
}

// Paths compare and copy by their whole chain, however deep.
TEST_F(StreamerTest, PathsOfAnyDepthCompareAndCopyByTheirChain) {
  vel::DocumentLibrary library;
  vel::testing::Define(library, {"Deep", "Part", {"A/B/C/D/E/F", "A/B/C/D/E/G"}});
  vel::Participant deep("deep", library);
  vel::CurrentParticipantScope scope(&deep);
  deep.Layout().OpenWindow(*deep.LoadDocument("Deep"));
  const VELPathElement f(vel::Document::ChainTo(*deep.ResolveOpenEntity("Deep/A/B/C/D/E/F")));
  const VELPathElement g(vel::Document::ChainTo(*deep.ResolveOpenEntity("Deep/A/B/C/D/E/G")));
  const VELPathElement short_(vel::Document::ChainTo(*deep.ResolveOpenEntity("Deep/A")));
  VELPathElement copy(f);
  EXPECT_TRUE(copy == f);
  EXPECT_FALSE(copy == g);
  EXPECT_EQ(copy.Hash(), f.Hash());
  EXPECT_EQ(copy.GetItem(6), f.Leaf());
  EXPECT_EQ(copy.GetItem(7), nullptr);
  copy = short_;
  EXPECT_TRUE(copy == short_);
  EXPECT_EQ(copy.Identifier(), "Deep/A");
  copy = g;
  EXPECT_EQ(copy.Identifier(), "Deep/A/B/C/D/E/G");
  EXPECT_EQ(copy.GetSize(), 7);
}

// Streamers are handed out again once released: whatever the last user left
// (a message half written, a read half done, the paths a list read made) is
// gone, and two streamers in use at once are two streamers.
TEST_F(StreamerTest, AStreamerReleasedMidMessageIsHandedOutAgainEmpty) {
  const std::string bytes =
      PadListThen([](VELIBBStreamer* s, const VELPathElement&) { s->StreamInt(5); });
  const long before = vel::LiveObjectCount();
  {
    // The writer never reaches EndStream, and the reader leaves the integer after the list unread.
    // Both are dropped in that state at the end of the block.
    VELIBBStreamer_var writer = NewStreamer();
    writer->BeginStream();
    writer->StreamInt(1);
    VELIBBStreamer_var reader = Reader(bytes);
    VELRTCMsgVersionInfo version;
    VELListPtrVELPathElement read;
    ASSERT_EQ(
        VELcoMessengerAdapter::UnstreamIdentifiableEntityPathList(reader.Get(), version, read, 0),
        S_OK);
    EXPECT_NE(writer.Get(), reader.Get());
    EXPECT_GT(vel::LiveObjectCount(), before);
  }
  // The path read was not released by hand, so it has to go when the reader is given back.
  EXPECT_EQ(vel::LiveObjectCount(), before);
  // The second round gets streamers that the first has handled, so the refused calls below must
  // not leave a mark either.
  for (int round = 0; round < 2; ++round) {
    VELIBBStreamer_var first = NewStreamer();
    VELIBBStreamer_var second = NewStreamer();
    ASSERT_NE(first.Get(), second.Get());
    for (VELIBBStreamer* streamer : {first.Get(), second.Get()}) {
      int length = -1;
      // With no message begun there is nothing to end or read: EndStream gives null and sets the
      // length to 0, and the reading calls report E_UNEXPECTED.
      EXPECT_EQ(streamer->EndStream(length), nullptr);
      EXPECT_EQ(length, 0);
      int value = 0;
      EXPECT_EQ(streamer->UnstreamInt(value), E_UNEXPECTED);
      EXPECT_EQ(streamer->EndUnstream(), E_UNEXPECTED);
    }
  }
}

// Messages past the room a streamer keeps in place, then a short one on the
// same streamers: each reads back whole and alone.
TEST_F(StreamerTest, MessagesOfAnySizeFollowOneAnother) {
  // The short message comes last, so bytes left from the 300000 before it would show in its size
  // or as a leftover at EndUnstream.
  for (const std::size_t size : std::vector<std::size_t>{200, 5000, 300000, 3}) {
    const std::string text(size, 'x');
    const std::string bytes = Compose([&](VELIBBStreamer* s) {
      s->StreamInt(static_cast<int>(size));
      s->StreamString(text.c_str());
    });
    // Two fields with 5 bytes each before or as their value, then the text and its terminator: for
    // a size of 3 that makes 14.
    ASSERT_EQ(bytes.size(), 2 * std::size_t{1 + 4} + size + 1) << size;
    VELIBBStreamer_var reader = Reader(bytes);
    int value = 0;
    ASSERT_EQ(reader->UnstreamInt(value), S_OK);
    EXPECT_EQ(value, static_cast<int>(size));
    EXPECT_EQ(ReadString(reader.Get()), text);
    EXPECT_EQ(reader->EndUnstream(), S_OK);
  }
}

TEST_F(StreamerTest, TheNthCallOfAnOperationFailsOnceWhenAskedTo) {
  vel::faults::FailStreamerCall("StreamInt", 2, static_cast<HRESULT>(0x80001234u));
  VELIBBStreamer_var streamer = NewStreamer();
  streamer->BeginStream();
  EXPECT_EQ(streamer->StreamInt(1), S_OK);
  EXPECT_EQ(streamer->StreamInt(2), static_cast<HRESULT>(0x80001234u));
  // The fault is spent after the second call, so the third succeeds on the same streamer.
  EXPECT_EQ(streamer->StreamInt(3), S_OK);
  vel::faults::FailStreamerCall("EndStream");
  int length = -1;
  // A failure of EndStream shows as a null buffer, as the call returns no HRESULT.
  EXPECT_EQ(streamer->EndStream(length), nullptr);
  vel::faults::WithholdStreamer(true, E_OUTOFMEMORY);
  VELIBBStreamer_var none;
  EXPECT_EQ(VELcoMessengerAdapter::GetAStreamer(none), E_OUTOFMEMORY);
  // When no streamer is given out, the caller's variable stays empty, so it can be tested as well
  // as the result.
  EXPECT_FALSE(none);
}

}  // namespace
