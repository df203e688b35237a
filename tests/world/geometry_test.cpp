/*
 * Tests for the geometry containers: a capped vertex list with an offset and a mark, a polygon
 * list that copies its settings and computes normals when a polygon is defined, and a parent/child
 * object hierarchy that releases children when a node is destroyed. Each test builds the
 * containers directly and checks them through public accessors, and the polygon tests share one
 * fixture list.
 */
#include "runtime/world/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

TEST(VertexListTest, CapacityOffsetAndSetVertex) {
  TVertex v(4);
  // The list built with 4 drops the fifth AddVertex without error, so Count stops at 4.
  for (int i = 0; i < 5; ++i) v.AddVertex({i, 0, 0});
  EXPECT_EQ(v.Count(), 4);

  TVertex w(2);
  w.SetOffset({10, 0, 0});
  w.AddVertex({1, 2, 3});
  // The offset is added when the vertex is added: {1, 2, 3} plus {10, 0, 0} reads back as {11, 2,
  // 3}. SetVertex then stores its value without the offset, and MoveVertex adds a delta to the
  // stored point.
  EXPECT_EQ(w.GetVertex(0), (TIntVec3{11, 2, 3}));
  w.SetVertex(0, {1, 2, 3});
  EXPECT_EQ(w.GetVertex(0), (TIntVec3{1, 2, 3}));
  w.MoveVertex(0, {1, 1, 1});
  EXPECT_EQ(w.GetVertex(0), (TIntVec3{2, 3, 4}));
  // Indices outside 0 .. Count-1 are ignored.
  w.SetVertex(1, {9, 9, 9});
  w.MoveVertex(-1, {9, 9, 9});
  EXPECT_EQ(w.Count(), 1);
  // A read outside the list returns a zero vector.
  EXPECT_EQ(w.GetVertex(5), (TIntVec3{}));
}

// AddPoints places vertex i at (i, i*i, 0), so every point differs. Add passes the index vector
// with colour 7 unless another colour is given.
class PolygonListTest : public ::testing::Test {
 protected:
  void AddPoints(int n) {
    for (int i = 0; i < n; ++i) list.Vertices.AddVertex({i, i * i, 0});
  }
  void Add(std::vector<int32_t> given, int32_t colour = 7) {
    list.AddPolygon(static_cast<int32_t>(given.size()), colour, given.data());
  }
  // Holds three polygons, as the full-list case in the normals test shows.
  TPolygons list{10, 3};
};

TEST_F(PolygonListTest, MarkIsAddedToGivenIndices) {
  AddPoints(3);
  // The mark is taken at a vertex count of 3, and later polygon indices are shifted by it, so {0,
  // 1, 2} is stored as {3, 4, 5}.
  list.Vertices.SetMark();
  AddPoints(3);
  Add({0, 1, 2});
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetPolygon(0).Indices, (std::vector<int32_t>{3, 4, 5}));
  Add({0, 1, 3});  // 3 + 3 = 6 is not below the vertex count 6
  EXPECT_EQ(list.Count(), 1);
  // After ClearMark, indices are stored unshifted and checked against the full count of 6.
  list.Vertices.ClearMark();
  Add({0, 1, 5});
  EXPECT_EQ(list.GetPolygon(1).Indices, (std::vector<int32_t>{0, 1, 5}));
}

// The points (0,0,0), (0,10,0) and (0,10,10) lie in the plane x = 0. The order 0, 1, 2 gives a
// normal with X = 1, and the reversed order gives -1.
TEST_F(PolygonListTest, NormalsOnlyFromThreeOwnCorners) {
  list.Vertices.AddVertex({0, 0, 0});
  list.Vertices.AddVertex({0, 10, 0});
  list.Vertices.AddVertex({0, 10, 10});
  Add({0, 1, 2});
  Add({2, 1, 0});
  Add({0, 1});       // two corners
  EXPECT_EQ(list.Count(), 3);
  Add({0, -1, 2});   // a parent vertex among the first three (and the list is now full)
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.GetPolygon(0).HasNormal);
  EXPECT_EQ(list.GetPolygon(0).Normal.X, 1);
  EXPECT_EQ(list.GetPolygon(1).Normal.X, -1);
  // The two-corner polygon is stored, but it has no normal and its vector stays zero.
  EXPECT_FALSE(list.GetPolygon(2).HasNormal);
  EXPECT_TRUE(list.GetPolygon(2).Normal.IsZero());

  // A second list with room to spare shows that a polygon using a parent vertex is accepted and
  // stored, only without a normal.
  TPolygons other(4, 4);
  for (int i = 0; i < 3; ++i) other.Vertices.AddVertex({i, i, i});
  int32_t withParent[] = {0, -1, 2};
  other.AddPolygon(3, 1, withParent);
  ASSERT_EQ(other.Count(), 1);
  EXPECT_FALSE(other.GetPolygon(0).HasNormal);
}

TEST_F(PolygonListTest, SettingsAreCopiedAtDefinition) {
  AddPoints(3);
  list.SetSpecular(0.5);
  list.SetAmbient(0.25);
  list.SetPriority(7);
  Add({0, 1, 2});
  list.SetPriority(0);
  EXPECT_EQ(list.GetPolygon(0).Specular, 0.5);
  EXPECT_EQ(list.GetPolygon(0).Ambient, 0.25);
  EXPECT_EQ(list.GetPolygon(0).Priority, 7);
}

TEST_F(PolygonListTest, SizeAndSetPolygon) {
  AddPoints(4);
  Add({0, 1, 2});
  // PolygonSize gives the corner count, or -1 for any index outside 0 .. Count-1.
  EXPECT_EQ(list.PolygonSize(0), 3);
  EXPECT_EQ(list.PolygonSize(1), -1);
  EXPECT_EQ(list.PolygonSize(-1), -1);
  int32_t full[] = {3, 2, 1};
  list.SetPolygon(0, 5, full, 3);
  EXPECT_EQ(list.GetPolygon(0).Colour, 5);
  EXPECT_EQ(list.GetPolygon(0).Indices, (std::vector<int32_t>{3, 2, 1}));
  // A short record replaces only the numbers it holds; the rest keep their values.
  int32_t shortRecord[] = {9};
  list.SetPolygon(0, 6, shortRecord, 1);
  EXPECT_EQ(list.GetPolygon(0).Indices, (std::vector<int32_t>{9, 2, 1}));
  // A negative length writes nothing.
  list.SetPolygon(0, 6, shortRecord, -4);
  EXPECT_EQ(list.GetPolygon(0).Indices, (std::vector<int32_t>{9, 2, 1}));
  list.SetPolygon(3, 1, full, 3);  // outside the list: ignored
  EXPECT_EQ(list.Count(), 1);
}

TEST(HierarchyTest, DeletingAParentReleasesChildrenAtTheirWorldPlacement) {
  // When the parent is deleted, a child with WorldPlaced set takes its world position and matrix
  // as its own frame, so a's local 100 becomes 1200.
  auto parent = std::make_unique<THObj3D>(4, nullptr, 4);
  THObj3D a(4, nullptr, 4), b(4, nullptr, 4);
  parent->AppendChild(&a);
  parent->AppendChild(&b);
  EXPECT_EQ(parent->FirstChild, &a);
  EXPECT_EQ(a.NextSibling, &b);
  a.Axis.SetPosition({100, 0, 0});
  a.WorldPosition = {1200, 0, 0};
  a.WorldMatrix = QuaternionToMatrix(EulerToQuaternion(720, 0, 0));
  a.WorldPlaced = true;
  b.Axis.SetPosition({5, 6, 7});  // never placed by a frame: keeps its own frame
  // The destructor unlinks both children, clearing their Parent and NextSibling.
  parent.reset();
  EXPECT_EQ(a.Parent, nullptr);
  EXPECT_EQ(a.NextSibling, nullptr);
  EXPECT_EQ(b.Parent, nullptr);
  EXPECT_EQ(a.Axis.Position, (TIntVec3{1200, 0, 0}));
  EXPECT_EQ(a.Axis.GetAngles(), (TAngles{720, 0, 0}));
  // The quaternion follows the world matrix, so a later turn continues from there.
  a.Axis.Rotate(0, 0, 0);
  EXPECT_EQ(a.Axis.GetAngles(), (TAngles{720, 0, 0}));
  EXPECT_EQ(b.Axis.Position, (TIntVec3{5, 6, 7}));
}

TEST(HierarchyTest, DeletingAChildUnlinksItFromTheMiddleOfTheList) {
  THObj3D parent(1, nullptr, 1);
  THObj3D a(1, nullptr, 1), c(1, nullptr, 1);
  auto b = std::make_unique<THObj3D>(1, nullptr, 1);
  parent.AppendChild(&a);
  parent.AppendChild(b.get());
  parent.AppendChild(&c);
  // Deleting the middle child relinks a to c.
  b.reset();
  EXPECT_EQ(parent.FirstChild, &a);
  EXPECT_EQ(a.NextSibling, &c);
  // Leave the list empty before the stack objects go (they unlink themselves).
}

}  // namespace
}  // namespace zelk
