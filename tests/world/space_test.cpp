/*
 * Tests for TSpaceH3D and TColourTable. They cover slot allocation, parent and child links,
 * capacity limits, totals, and clearing of the eye and emitter on delete. They also check how
 * UpdateNode integrates velocity, acceleration, gravity and turning, how children take their
 * parent's position, and the velocity setters. RunFrame moves nothing until an eye is set.
 * UpdateNode can be called on a lone object without a world.
 */
#include "runtime/world/space.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

class WorldTest : public ::testing::Test {
 protected:
  THObj3D& Make(int32_t vertices = 8, int32_t polygons = 8) {
    int32_t slot = world.NewObject(vertices, polygons);
    EXPECT_GE(slot, 0);
    return *world.GetObject(slot);
  }
  TColourTable colours;
  // The world is built from colours, so colours must be declared above it: members are initialised
  // in declaration order.
  TSpaceH3D world{colours};
};

// NewObject hands out the lowest free slot and returns -1 once all 1000 slots are used. After
// slots 999 and 3 are freed, the next two calls return 3 and then 999.
TEST_F(WorldTest, SlotRuleAndFullTable) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(world.NewObject(1, 1), i);
  EXPECT_EQ(world.NewObject(1, 1), -1);
  EXPECT_EQ(world.ObjectCount(), 1000);
  world.DeleteObject(5);
  EXPECT_EQ(world.NewObject(1, 1), 5);
  world.DeleteObject(999);
  world.DeleteObject(3);
  EXPECT_EQ(world.NewObject(1, 1), 3);
  EXPECT_EQ(world.NewObject(1, 1), 999);
  // Deleting an empty or impossible slot changes nothing.
  world.DeleteObject(1000);
  world.DeleteObject(-1);
  EXPECT_EQ(world.ObjectCount(), 1000);
}

// A second child is added at the end of the sibling chain, not the front. An empty slot such as 77
// or a negative slot refuses the child with -1.
TEST_F(WorldTest, ChildrenAreAppendedAndBadParentsRefused) {
  int32_t parent = world.NewObject(4, 4);
  int32_t c1 = world.NewChild(parent, 2, 2);
  int32_t c2 = world.NewChild(parent, 2, 2);
  THObj3D* p = world.GetObject(parent);
  EXPECT_EQ(p->FirstChild, world.GetObject(c1));
  EXPECT_EQ(world.GetObject(c1)->NextSibling, world.GetObject(c2));
  EXPECT_EQ(world.GetObject(c2)->Parent, p);
  EXPECT_EQ(world.NewChild(77, 2, 2), -1);
  EXPECT_EQ(world.NewChild(-1, 2, 2), -1);
}

// Requested capacities are held between 0 and kMaxObjectVertices or kMaxObjectPolygons.
TEST_F(WorldTest, CapacitiesAreLimited) {
  THObj3D& negative = Make(-5, -1);
  EXPECT_EQ(negative.Polygons.Vertices.Capacity(), 0);
  EXPECT_EQ(negative.Polygons.Capacity(), 0);
  THObj3D& huge = Make(2000000000, 2000000000);
  EXPECT_EQ(huge.Polygons.Vertices.Capacity(), kMaxObjectVertices);
  EXPECT_EQ(huge.Polygons.Capacity(), kMaxObjectPolygons);
}

TEST_F(WorldTest, TotalsCountVerticesAndPolygons) {
  THObj3D& a = Make();
  THObj3D& b = Make();
  for (int i = 0; i < 3; ++i) a.Polygons.Vertices.AddVertex({i, 0, 0});
  b.Polygons.Vertices.AddVertex({0, 0, 0});
  int32_t tri[] = {0, 1, 2};
  a.Polygons.AddPolygon(3, 1, tri);
  // The totals sum over every object: 3 vertices in a plus 1 in b gives 4.
  EXPECT_EQ(world.TotalVertices(), 4);
  EXPECT_EQ(world.TotalPolygons(), 1);
}

TEST_F(WorldTest, DeletingTheEyeOrEmitterClearsTheReference) {
  int32_t slot = world.NewObject(1, 1);
  world.SetEye(world.GetObject(slot));
  world.SetEmitter(world.GetObject(slot));
  world.DeleteObject(slot);
  EXPECT_EQ(world.Eye(), nullptr);
  EXPECT_EQ(world.Emitter(), nullptr);
  world.RunFrame(20);  // no eye: nothing happens, nothing is touched
}

TEST_F(WorldTest, NoMotionWithoutAnEye) {
  THObj3D& o = Make();
  o.Velocity = {100000, 0, 0};
  world.RunFrame(1000);
  EXPECT_EQ(o.Axis.Position, (TIntVec3{}));
  world.SetEye(&o);
  world.RunFrame(20);
  // 100000 over 20 ms moves 2, so the displacement is velocity times ms over one million.
  EXPECT_EQ(o.Axis.Position, (TIntVec3{2, 0, 0}));
}

TEST_F(WorldTest, VelocityIncrementsUnderHalfAUnitAreLost) {
  struct Case {
    int32_t velocity, ms, moved;
  } cases[] = {{100000, 20, 2}, {25000, 20, 0}, {25001, 20, 1}, {-100000, 20, -2}, {75000, 20, 2}};
  for (const Case& c : cases) {
    THObj3D o(1, nullptr, 1);
    o.Velocity = {c.velocity, 0, 0};
    // UpdateNode is static and applies to this root object directly.
    TSpaceH3D::UpdateNode(o, c.ms);
    EXPECT_EQ(o.Axis.Position.x, c.moved) << c.velocity;
    EXPECT_EQ(o.WorldPosition.x, c.moved);
  }
}

TEST_F(WorldTest, AccelerationOfExactlyHalfAUnitRoundsToEven) {
  struct Case {
    int32_t velocity, acceleration, after;
  } cases[] = {{1, 25, 2}, {2, 25, 2}, {0, 24, 0}, {0, 50, 1}};
  for (const Case& c : cases) {
    THObj3D o(1, nullptr, 1);
    o.Velocity = {c.velocity, 0, 0};
    o.Acceleration = {c.acceleration, 0, 0};
    TSpaceH3D::UpdateNode(o, 20);
    EXPECT_EQ(o.Velocity.x, c.after) << c.velocity << " " << c.acceleration;
  }
}

TEST_F(WorldTest, GravityActsFromTheSecondFrame) {
  THObj3D o(1, nullptr, 1);
  o.Gravity = 10000;
  TSpaceH3D::UpdateNode(o, 100);  // WorldMatrix is all zeros: no pull yet
  EXPECT_EQ(o.Velocity.z, 0);
  TSpaceH3D::UpdateNode(o, 100);
  // The pull is Gravity·ms/1000: 10000 over 100 ms gives 1000.
  EXPECT_EQ(o.Velocity.z, 1000);
  EXPECT_EQ(o.Axis.Position.z, 0);  // RoundEven(0.05)
  o.Velocity.z = 5000;
  TSpaceH3D::UpdateNode(o, 100);
  EXPECT_EQ(o.Axis.Position.z, 1);  // RoundEven(0.05 + 0.5)
  EXPECT_EQ(o.WorldVelocity.z, 6000);
}

TEST_F(WorldTest, GravityIsFeltInBodyAxes) {
  THObj3D o(1, nullptr, 1);
  o.Axis.SetAngles(0, 720, 0);  // nose straight up
  o.Gravity = 10000;
  TSpaceH3D::UpdateNode(o, 100);
  TSpaceH3D::UpdateNode(o, 100);
  // With the nose pointing up, world down lies along body -x, so the same pull lands in
  // Velocity.x.
  EXPECT_EQ(o.Velocity.x, -1000);
  EXPECT_EQ(o.Velocity.z, 0);
}

TEST_F(WorldTest, AngularVelocityTurnsTheRoot) {
  THObj3D o(1, nullptr, 1);
  o.AngularVelocity = {720, 0, 0};
  // Angular velocity is in angle units per second: 720 for 500 ms turns 360.
  TSpaceH3D::UpdateNode(o, 500);
  EXPECT_EQ(o.Axis.GetAngles().head, 360);
  EXPECT_EQ(MatrixToAngles(o.WorldMatrix).head, 360);
}

TEST_F(WorldTest, ChildFollowsParentWithScale) {
  int32_t p = world.NewObject(1, 1);
  int32_t c = world.NewChild(p, 1, 1);
  THObj3D& parent = *world.GetObject(p);
  THObj3D& child = *world.GetObject(c);
  parent.Axis.SetPosition({1000, 0, 0});
  parent.Scale = {2, 1, 1};  // applied to children even though Scaled is false
  child.Axis.SetPosition({100, 0, 0});
  child.Velocity = {1000000, 0, 0};  // not integrated for a child
  world.SetEye(&parent);
  world.RunFrame(20);
  // The world position is the parent's position plus the parent-scaled child offset: 1000 + 2·100
  // = 1200.
  EXPECT_EQ(child.WorldPosition, (TIntVec3{1200, 0, 0}));
  EXPECT_EQ(child.Axis.Position, (TIntVec3{100, 0, 0}));

  parent.Axis.SetAngles(720, 0, 0);
  world.RunFrame(20);
  // A head of 720 turns +x to +y, so the scaled offset 200 moves onto y.
  EXPECT_EQ(child.WorldPosition, (TIntVec3{1000, 200, 0}));
  EXPECT_EQ(MatrixToAngles(child.WorldMatrix).head, 720);

  world.DeleteObject(p);  // the child becomes a root where it was drawn
  EXPECT_EQ(child.Parent, nullptr);
  EXPECT_EQ(child.Axis.Position, (TIntVec3{1000, 200, 0}));
  // The deleted parent was the eye, so the eye is cleared too.
  EXPECT_EQ(world.Eye(), nullptr);
}

TEST_F(WorldTest, VelocitySettersUseLastFramesMatrix) {
  THObj3D& o = Make();
  world.SetVelocity(o, {1000, 0, 0});
  EXPECT_EQ(o.WorldVelocity, (TIntVec3{}));  // before the first frame
  o.Axis.SetAngles(720, 0, 0);
  world.SetEye(&o);
  // A zero-length frame builds WorldMatrix without moving anything, which gives SetVelocity a
  // matrix to use.
  world.RunFrame(0);
  world.SetVelocity(o, {1000, 0, 0});
  EXPECT_EQ(o.WorldVelocity, (TIntVec3{0, 1000, 0}));
  world.SetWorldVelocity(o, {0, 0, 500});
  EXPECT_EQ(o.Velocity, (TIntVec3{0, 0, 500}));
  world.SetWorldVelocity(o, {500, 0, 0});
  // SetWorldVelocity applies the inverse turn: world +x is body -y under a head of 720.
  EXPECT_EQ(o.Velocity, (TIntVec3{0, -500, 0}));
}

TEST(ColourTableTest, SetColourFigures) {
  TColourTable t;
  EXPECT_EQ(t.Entry(7 * 13 + 12), (TRgb{137, 137, 137}));
  t.SetColour(-1, 300, 20, 30, 0, 0, 0);
  // A component of 300 comes out as 44, its low byte.
  EXPECT_EQ(t.Entry(TColourTable::kBackground), (TRgb{44, 20, 30}));
  t.SetColour(3, 255, 0, 0, 0, 0, 255);
  // The middle shade, 6 of 13, lies halfway between the two end colours.
  EXPECT_EQ(t.Entry(3 * 13 + 6), (TRgb{128, 0, 128}));
  t.SetBackground(0x0F80);
  // The low three hex digits F, 8 and 0 are each scaled by 16.
  EXPECT_EQ(t.Entry(TColourTable::kBackground), (TRgb{240, 128, 0}));
  t.SetColour(-2, 1, 2, 3, 4, 5, 6);  // outside the table: nothing changes
  t.SetColour(300, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(t.Entry(236), (TRgb{}));
  EXPECT_EQ(t.Entry(20 + 192), (TRgb{240, 60, 60}));
}

}  // namespace
}  // namespace zelk
