// Meta-classes, interface queries, data extensions and the frame's allocator.
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <vector>

#include "vel/VELBaseUnknown.h"
#include "vel/VELDictionary.h"
#include "vel/VELInterfaces.h"
#include "vel/VELVar.h"
#include "vel/frame/ObjectModel.h"
#include "vel/testing/Faults.h"

namespace {

VELMetaClass* HostMeta() {
  return fct_RetrieveMetaObject("TestHost", VELPlatformClass, VELBaseUnknown::MetaObject(),
                                "VELNull", "Test", sizeof(VELBaseUnknown));
}

// A platform object that a test extension extends.
class TestHost final : public VELBaseUnknown {
 public:
  VELMetaClass* GetMetaObject() const override { return HostMeta(); }
};

// A data extension of TestHost offering VELIAfrWindowId.
class TestWindowId final : public VELIAfrWindowId {
 public:
  static VELMetaClass* MetaObject() {
    static VELMetaClass* const meta =
        fct_RetrieveMetaObject("TestWindowId", VELDataExtension, VELIAfrWindowId::MetaObject(),
                               "TestHost", "Test", sizeof(TestWindowId));
    return meta;
  }
  static VELBaseUnknown* CreateItself() { return new (std::nothrow) TestWindowId(); }
  static VELBaseUnknown* Create(VELBaseUnknown* iExtended, VELBaseUnknown* iSecond) {
    return ToCreateBOA(iExtended, iSecond, MetaObject(), IID_VELIAfrWindowId, &CreateItself);
  }
  VELMetaClass* GetMetaObject() const override { return MetaObject(); }
  void SetWindowId(int iId) override { _id = iId; }
  int GetWindowId() override { return _id; }

 private:
  int _id = -1;
};

const VELFillDictionary testEntry(TestWindowId::MetaObject(), VELIAfrWindowId::MetaObject(),
                                  &TestWindowId::Create, nullptr, 1);

VELVar<VELIAfrWindowId> QueryId(VELBaseUnknown& iObject) {
  return VELQueryInterface<VELIAfrWindowId>(&iObject, IID_VELIAfrWindowId);
}

TEST(MetaClassTest, OneMetaClassPerNameAndKindsFollowTheBaseChain) {
  VELMetaClass* meta = HostMeta();
  EXPECT_EQ(meta, fct_RetrieveMetaObject("TestHost", VELImplementation, nullptr, "", "", 0));
  EXPECT_TRUE(meta->IsAKindOf("VELBaseUnknown"));
  EXPECT_TRUE(meta->IsAKindOf(VELBaseUnknown::MetaObject()));
  EXPECT_FALSE(meta->IsAKindOf("VELIAfrWindowId"));
  EXPECT_FALSE(meta->IsAKindOf(static_cast<const char*>(nullptr)));
  EXPECT_NE(meta->GetClassId(), VELBaseUnknown::MetaObject()->GetClassId());
  EXPECT_EQ(VELIAfrWindowId::MetaObject()->GetClassId(), IID_VELIAfrWindowId);
}

TEST(DataExtensionTest, MadeOnceOnFirstQueryKeptAndReleasedWithItsObject) {
  const long before = vel::LiveObjectCount();
  auto* host = new TestHost();
  {
    VELVar<VELIAfrWindowId> first = QueryId(*host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWindowId(), -1);
    first->SetWindowId(7);
  }
  VELVar<VELIAfrWindowId> again = QueryId(*host);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetWindowId(), 7);
  // The extension is itself the interface.
  void* self = nullptr;
  ASSERT_EQ(again->QueryInterface(IID_VELIAfrWindowId, &self), S_OK);
  EXPECT_EQ(self, again.Get());
  static_cast<VELBaseUnknown*>(self)->Release();
  again = VELVar<VELIAfrWindowId>();
  host->Release();
  EXPECT_EQ(vel::LiveObjectCount(), before);
}

// Extensions are kept apart from their objects: many objects, made and gone
// in any order, each find their own.
TEST(DataExtensionTest, ManyObjectsComingAndGoingEachKeepTheirOwn) {
  const long before = vel::LiveObjectCount();
  std::vector<TestHost*> hosts;
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 50; ++i) {
      hosts.push_back(new TestHost());
      QueryId(*hosts.back())->SetWindowId(static_cast<int>(hosts.size()));
    }
    // A third go, from anywhere: the others stay found where they were.
    for (int i = 0; i < 17; ++i) {
      std::size_t at = random() % hosts.size();
      while (!hosts[at]) at = (at + 1) % hosts.size();
      hosts[at]->Release();
      hosts[at] = nullptr;
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (!hosts[i]) continue;
      ASSERT_EQ(QueryId(*hosts[i])->GetWindowId(), static_cast<int>(i + 1)) << i;
    }
    std::vector<TestHost*> kept;
    for (TestHost* host : hosts) {
      if (!host) continue;
      kept.push_back(host);
      QueryId(*host)->SetWindowId(static_cast<int>(kept.size()));
    }
    hosts = std::move(kept);
  }
  for (TestHost* host : hosts) host->Release();
  EXPECT_EQ(vel::LiveObjectCount(), before);
}

TEST(DataExtensionTest, AnObjectOfAnotherClassHasNoSuchExtension) {
  VELBaseUnknown plain;
  void* answer = &plain;
  EXPECT_EQ(plain.QueryInterface(IID_VELIAfrWindowId, &answer), E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(plain.QueryInterface(IID_VELIAfrWindowId, nullptr), E_INVALIDARG);
}

TEST(AllocatorTest, TheNthAllocationFailsAndTheNextSucceeds) {
  vel::faults::FailAllocation(2);
  auto* first = new (std::nothrow) TestHost();
  auto* second = new (std::nothrow) TestHost();
  auto* third = new (std::nothrow) TestHost();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  first->Release();
  third->Release();
  vel::faults::Reset();
}

TEST(VarTest, AHandleReleasesWhatItHoldsOnce) {
  const long before = vel::LiveObjectCount();
  {
    VELVar<VELBaseUnknown> held(new TestHost());
    VELVar<VELBaseUnknown> copy = held;
    EXPECT_EQ(copy.Get(), held.Get());
    held = VELVar<VELBaseUnknown>();
    EXPECT_FALSE(held);
    EXPECT_EQ(vel::LiveObjectCount(), before + 1);
  }
  EXPECT_EQ(vel::LiveObjectCount(), before);
}

TEST(VarTest, ASharedHandleKeepsItsOwnReferenceAndADetachedOneHandsItsOver) {
  const long before = vel::LiveObjectCount();
  auto* host = new TestHost();
  {
    const VELVar<VELBaseUnknown> shared = VELVar<VELBaseUnknown>::Shared(host);
    host->Release();  // the caller's reference: the shared one keeps the object
    EXPECT_EQ(vel::LiveObjectCount(), before + 1);
  }
  EXPECT_EQ(vel::LiveObjectCount(), before);
  VELVar<VELBaseUnknown> held(new TestHost());
  VELBaseUnknown* handed = held.Detach();
  EXPECT_FALSE(held);
  EXPECT_EQ(vel::LiveObjectCount(), before + 1);
  handed->Release();
  EXPECT_EQ(vel::LiveObjectCount(), before);
}

TEST(VarTest, ATypedQueryAnswersAnEmptyHandleForNoObjectOrNoSuchInterface) {
  VELBaseUnknown plain;
  EXPECT_FALSE(VELQueryInterface<VELIAfrWindowId>(nullptr, IID_VELIAfrWindowId));
  EXPECT_FALSE(VELQueryInterface<VELIAfrWindowId>(&plain, IID_VELIAfrWindowId));
  auto* host = new TestHost();
  {
    const auto id = VELQueryInterface<VELIAfrWindowId>(host, IID_VELIAfrWindowId);
    ASSERT_TRUE(id);
    id->SetWindowId(3);
    EXPECT_EQ(QueryId(*host)->GetWindowId(), 3);
  }
  host->Release();
}

// An object whose destruction releases it once more: the count goes below
// zero, which debug builds stop at.
class ReleasedInItsDestructor final : public VELBaseUnknown {
 public:
  ~ReleasedInItsDestructor() override { Release(); }
};

TEST(VarDeathTest, AReleaseBelowZeroIsStoppedInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH((new ReleasedInItsDestructor())->Release(), "released below zero");
}

}  // namespace
