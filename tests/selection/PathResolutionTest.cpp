// Entities found by name among many children, as every path read resolves
// them: each child once, no other name.
#include <gtest/gtest.h>

#include <string>

#include "vel/frame/Document.h"

namespace {

std::string Feature(int iNumber) {
  std::string name = "F";
  name += std::to_string(iNumber);
  return name;
}

TEST(PathResolutionTest, EveryChildIsFoundAmongManyAndNoOtherName) {
  vel::DocumentDefinition definition{"Big", "Part", {"Body"}};
  for (int i = 0; i < 1000; ++i) definition.entities.push_back("Body/" + Feature(i));
  vel::Document document(definition);
  vel::Entity* body = document.Root().FindChild("Body");
  ASSERT_NE(body, nullptr);
  for (int i = 0; i < 1000; ++i) {
    const vel::Entity* child = body->FindChild(Feature(i));
    ASSERT_NE(child, nullptr) << i;
    EXPECT_EQ(child->Identifier(), "Big/Body/" + Feature(i));
  }
  for (const char* absent : {"F1000", "F", "", "f1", "F01", "Body"})
    EXPECT_EQ(body->FindChild(absent), nullptr) << absent;
  EXPECT_EQ(document.Resolve("Big/Body/F999"), body->FindChild("F999"));
  EXPECT_EQ(document.Resolve("Big/Body/F999/More"), nullptr);
  // A name that is there already gives the same child.
  EXPECT_EQ(&body->AddChild("F5"), body->FindChild("F5"));
  EXPECT_EQ(document.EntityCount(), 1002u);
}

}  // namespace
