// Groups 10-13: timed moves and turns, motion of the whole object, object construction and
// position queries. Timed instructions share one pattern: a pending message cuts them short;
// otherwise they start (latch the duration and amounts) when remaining is 0, then take the
// share of the motion that belongs to the budget they consume.
#include "runtime/vm/object_instructions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/check.h"
#include "common/instructions.h"
#include "common/word.h"
#include "runtime/vm/job.h"
#include "runtime/vm/process.h"
#include "runtime/vm/run_errors.h"
#include "runtime/world/space.h"

namespace zelk {

namespace {

Op OperationOf(const cProcess& p) { return static_cast<Op>((p.group & 15) << 4 | (p.type & 15)); }

using X = Extended;

int32_t& R(cProcess& p, Reg r) { return p.registers[r]; }
TIntVec3 Xyz(const cProcess& p) { return {p.registers[RX], p.registers[RY], p.registers[RZ]}; }
void SetXyz(cProcess& p, const TIntVec3& v) {
  R(p, RX) = v.x;
  R(p, RY) = v.y;
  R(p, RZ) = v.z;
}
void SetHpb(cProcess& p, int32_t h, int32_t pitch, int32_t b) {
  R(p, RH) = h;
  R(p, RP) = pitch;
  R(p, RB) = b;
}

// share = total * remaining / duration: 32-bit product, division truncating towards zero.
int32_t Share(int32_t total, int32_t remaining, int32_t duration) {
  // The product is formed unsigned, so it wraps modulo 2^32 instead of overflowing, and is then
  // read back as signed. Example: total 100, remaining 3, duration 10 gives 300 / 10 = 30.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(total) * static_cast<uint32_t>(remaining));
  return product / duration;
}

// The data-memory record a .. a+count-1 lies inside data memory.
bool RecordInData(const cProcess& p, int64_t a, int64_t count) {
  // An empty record counts as inside wherever it starts, and a negative count never does;
  // otherwise the first and last words are checked with InData.
  if (count == 0) return true;
  return count > 0 && p.InData(a) && p.InData(a + count - 1);
}

// ---- group 10 ----------------------------------------------------------------------------

void ApplyMoveStep(THObj3D& o, Op op, int32_t step) {
  // back is step negated. Forward, right and down move by step along x, y and z, their opposites
  // by back, and the three rotations turn by step.
  const int32_t back = WrapSub(0, step);
  switch (op) {
    case Op::MOVF: o.Axis.Translate({step, 0, 0}); break;
    case Op::MOVB: o.Axis.Translate({back, 0, 0}); break;
    case Op::MOVL: o.Axis.Translate({0, back, 0}); break;
    case Op::MOVR: o.Axis.Translate({0, step, 0}); break;
    case Op::MOVU: o.Axis.Translate({0, 0, back}); break;
    case Op::MOVD: o.Axis.Translate({0, 0, step}); break;
    case Op::ROTH: o.Axis.Rotate(step, 0, 0); break;
    case Op::ROTP: o.Axis.Rotate(0, step, 0); break;
    case Op::ROTB: o.Axis.Rotate(0, 0, step); break;
    // ExecuteMoveGroup admits types 0 .. 8, as many as the nine cases here.
    default: ZELK_CHECK(false, "only the timed move and rotate instructions step");
  }
}

void StartMove(cProcess& p) {
  // If either register field is non-zero, the duration comes from register Ra and the amount from
  // register Rb. Otherwise the duration is imm16 and the amount is the next code word, which
  // NextWord consumes.
  if (p.Ra != 0 || p.Rb != 0) {
    p.remaining = p.registers[p.Ra];
    p.AmountLeft = p.registers[p.Rb];
  } else {
    p.remaining = p.imm16;
    p.AmountLeft = p.NextWord();
  }
  // TotalDuration and Totals[0] stay fixed for the whole move while remaining and AmountLeft count
  // down.
  p.TotalDuration = p.remaining;
  p.Totals[0] = p.AmountLeft;
}

// The part of the amount that belongs to this step's budget.
int32_t ConsumeMove(cProcess& p, int32_t& budget) {
  // When the budget is shorter than the time left, AmountLeft becomes the share owed for the new
  // remaining time and the difference is applied now. Example: amount 100 over 10 with budget 3
  // leaves remaining 7 and share 100*7/10 = 70, so the step is 30 and AmountLeft is 70.
  if (p.remaining > 0 && budget < p.remaining) {
    p.remaining -= budget;
    const int32_t share = Share(p.Totals[0], p.remaining, p.TotalDuration);
    const int32_t step = WrapSub(p.AmountLeft, share);
    p.AmountLeft = share;
    budget = 0;
    return step;
  }
  // Otherwise the move ends: all of AmountLeft is applied, so any rounding left by earlier shares
  // lands in this step. The budget keeps the surplus; e.g. budget 5 with 3 remaining leaves 2.
  if (p.remaining > 0) budget -= p.remaining;  // a duration of 0 or less costs nothing
  const int32_t step = p.AmountLeft;
  p.AmountLeft = 0;
  p.remaining = 0;
  return step;
}

// ---- group 11 timed ----------------------------------------------------------------------

// Consumes budget for MOVALL/MOVALH; returns true when this is the last step.
bool ConsumeWhole(cProcess& p, int32_t& budget) {
  // Same time accounting as ConsumeMove; TakeParts computes the amounts from the remaining time
  // that this leaves.
  if (p.remaining > 0 && budget < p.remaining) {
    p.remaining -= budget;
    budget = 0;
    return false;
  }
  if (p.remaining > 0) budget -= p.remaining;
  p.remaining = 0;
  return true;
}

// Registers RX.. (count of them) keep what is still to be applied; returns the parts applied now.
void TakeParts(cProcess& p, int count, bool last, int32_t* parts) {
  // Before the last step, a part is the register's value minus the share owed for the new
  // remaining time, and the register then holds that share. Example: total 90 over 9 with
  // remaining now 6 gives share 60, so from 90 the part is 30 and the register becomes 60. On the
  // last step the register's whole value is applied and left as it was.
  for (int k = 0; k < count; ++k) {
    int32_t& reg = p.registers[static_cast<size_t>(RX + k)];
    parts[k] = last ? reg : WrapSub(reg, Share(p.Totals[static_cast<size_t>(k)], p.remaining, p.TotalDuration));
    if (!last) reg = WrapSub(reg, parts[k]);
  }
}

void MoveAll(cProcess& p, THObj3D& o, int32_t& budget) {
  // On starting, the duration comes from ValueT and the six registers from RX on are latched as
  // totals. The first three translate and the next three rotate. A duration of 0 or less ends in
  // this same call with the whole amounts.
  if (p.remaining == 0) {
    p.remaining = p.TotalDuration = p.ValueT();
    for (int k = 0; k < 6; ++k) p.Totals[static_cast<size_t>(k)] = p.registers[static_cast<size_t>(RX + k)];
  }
  const bool last = ConsumeWhole(p, budget);
  int32_t parts[6];
  TakeParts(p, 6, last, parts);
  o.Axis.Translate({parts[0], parts[1], parts[2]});
  o.Axis.Rotate(parts[3], parts[4], parts[5]);
}

// The target is the current angles plus RH, RP and RB. If it lies in the other hemisphere from the
// start, it is negated; this is the same rotation, and Slerp then takes the shorter way.
void MoveToAttitude(cProcess& p, THObj3D& o, int32_t& budget) {
  if (p.remaining == 0) {
    p.remaining = p.TotalDuration = p.ValueT();
    for (int k = 0; k < 3; ++k) p.Totals[static_cast<size_t>(k)] = p.registers[static_cast<size_t>(RX + k)];
    p.StartOrientation = o.Axis.Orientation;
    const TAngles now = o.Axis.GetAngles();
    TQuaternion target = EulerToQuaternion(WrapAdd(now.head, R(p, RH)), WrapAdd(now.pitch, R(p, RP)),
                                           WrapAdd(now.bank, R(p, RB)));
    if (!SameHemisphere(p.StartOrientation, target)) target = {-target.w, -target.x, -target.y, -target.z};
    p.TargetOrientation = target;
  }
  const bool last = ConsumeWhole(p, budget);
  // t rises from 0 to 1 as remaining falls (remaining 4 of 10 gives 0.6); the last step uses
  // exactly 1, so it ends on the target.
  const double t = last ? 1.0 : 1.0 - static_cast<double>(p.remaining) / p.TotalDuration;
  p.CurrentOrientation = Slerp(p.StartOrientation, p.TargetOrientation, t);
  int32_t parts[3];
  TakeParts(p, 3, last, parts);
  // Only the angle registers are cleared at the end; RX .. RZ keep what TakeParts left in them.
  if (last) SetHpb(p, 0, 0, 0);
  o.Axis.Translate({parts[0], parts[1], parts[2]});
  // The position moves by parts, but the orientation is set outright from the interpolation.
  o.Axis.SetOrientation(p.CurrentOrientation);
}

void ScaleOverTime(cProcess& p, TSpaceH3D& world, THObj3D& o, int32_t& budget) {
  if (p.remaining == 0) {
    p.remaining = p.TotalDuration = p.ValueT();
    // At the start the registers, in thousandths of the current scale, become absolute
    // thousandths; e.g. scale 2.0 and RX 500 give RX 1000, a target of 1.0.
    R(p, RX) = RoundEven(R(p, RX) * X(o.Scale.sx));
    R(p, RY) = RoundEven(R(p, RY) * X(o.Scale.sy));
    R(p, RZ) = RoundEven(R(p, RZ) * X(o.Scale.sz));
  }
  double s[3] = {o.Scale.sx, o.Scale.sy, o.Scale.sz};
  if (p.remaining > 0 && budget < p.remaining) {
    // Each step covers the budget's fraction of the distance still left, which is linear over
    // time. Example: s 1.0, target 2.0, remaining 10 and budget 5 give 1.5.
    for (int k = 0; k < 3; ++k) s[k] += budget * (p.registers[static_cast<size_t>(RX + k)] * 0.001 - s[k]) / p.remaining;
    p.remaining -= budget;
    budget = 0;
  } else {
    if (p.remaining > 0) budget -= p.remaining;
    for (int k = 0; k < 3; ++k) s[k] = p.registers[static_cast<size_t>(RX + k)] * 0.001;
    p.remaining = 0;
  }
  // SetScale is called on every step, also when the budget moved nothing.
  world.SetScale(o, s[0], s[1], s[2]);
}

int WholeObjectQuery(cProcess& p, TSpaceH3D& world, THObj3D& o) {
  switch (OperationOf(p)) {
    // SETGRV writes the field directly, while the other setters go through the world; the getters
    // read the object's fields.
    case Op::SETGRV: o.Gravity = p.ValueV(); break;
    case Op::GETGRV: p.registers[p.Ra] = o.Gravity; break;
    case Op::SETACL: world.SetAcceleration(o, Xyz(p)); break;
    case Op::GETACL: SetXyz(p, o.Acceleration); break;
    case Op::SETVEL:
      world.SetVelocity(o, Xyz(p));
      world.SetAngularVelocity(o, {R(p, RH), R(p, RP), R(p, RB)});
      break;
    case Op::GETVEL:
      SetXyz(p, o.Velocity);
      SetHpb(p, o.AngularVelocity.x, o.AngularVelocity.y, o.AngularVelocity.z);
      break;
    case Op::SETWVL: world.SetWorldVelocity(o, Xyz(p)); break;
    case Op::GETWVL: SetXyz(p, o.WorldVelocity); break;
    default: return kErrWholeObjectType;
  }
  return kRunOk;
}

// ---- group 12 ----------------------------------------------------------------------------

int NewObject(cProcess& p) {
  // A process has at most one object. Both counts are read from the code before the world is
  // asked, so PC always moves past them. Without a world, or when the world returns a negative
  // number, the process is left with no object, yet kRunOk is returned.
  if (p.object != nullptr) return kErrObjectExists;
  const int32_t vertices = p.NextWord();
  const int32_t polygons = p.NextWord();
  const int32_t n = p.world != nullptr ? p.world->NewObject(vertices, polygons) : -1;
  p.objectNumber = n;
  p.object = n >= 0 ? p.world->GetObject(n) : nullptr;
  return kRunOk;
}

int AddPoint(THObj3D& o, const TIntVec3& v) {
  TVertex& vertices = o.Polygons.Vertices;
  // When the vertex list is full, nothing is added.
  if (vertices.Count() >= vertices.Capacity()) return kErrTooManyVertices;
  vertices.AddVertex(v);
  return kRunOk;
}

// Checks the numbers as written (not offset by Mark; negative ones pass); a full polygon list
// takes precedence over a bad number.
int DefinePolygon(THObj3D& o, int32_t colour, const std::vector<int32_t>& numbers, int badNumberError) {
  TPolygons& polygons = o.Polygons;
  if (polygons.Count() >= polygons.Capacity()) return kErrTooManyPolygons;
  // Example: with 4 vertices, the numbers 0 .. 3 pass and 4 fails.
  for (int32_t k : numbers)
    if (k >= polygons.Vertices.Count()) return badNumberError;
  polygons.AddPolygon(static_cast<int32_t>(numbers.size()), colour, numbers.data());
  return kRunOk;
}

int DefPlane(cProcess& p, THObj3D& o) {
  // All imm16 numbers are read from the code before any check, so PC moves past them even when the
  // polygon is refused; the colour comes from register Ra.
  std::vector<int32_t> numbers(p.imm16);
  for (int32_t& k : numbers) k = p.NextWord();
  return DefinePolygon(o, p.registers[p.Ra], numbers, kErrDefplnVertex);
}

// A record outside data memory (or with a negative count) defines nothing.
int PlaneFromData(cProcess& p, THObj3D& o) {
  // The record at a is colour, count n, then n numbers; e.g. a 100 with n 3 needs words 100 ..
  // 104. Holding a in 64 bits keeps a + 2 + n from overflowing.
  const int64_t a = p.registers[p.Ra];
  if (!RecordInData(p, a, 2)) return kRunOk;
  const int32_t n = p.dataMemory[static_cast<size_t>(a + 1)];
  if (!RecordInData(p, a + 2, n)) return kRunOk;
  std::vector<int32_t> numbers(p.dataMemory.get() + a + 2, p.dataMemory.get() + a + 2 + n);
  return DefinePolygon(o, p.dataMemory[static_cast<size_t>(a)], numbers, kErrPlaneVertex);
}

void DeleteOwnObject(cProcess& p) {
  // Object and number are cleared even without a world, which lets NEWOBJ, refused while an object
  // exists, run again.
  if (p.world != nullptr) p.world->DeleteObject(p.objectNumber);
  p.objectNumber = -1;
  p.object = nullptr;
}

int ObjectConstruction(cProcess& p, THObj3D& o) {
  TVertex& vertices = o.Polygons.Vertices;
  switch (OperationOf(p)) {
    case Op::DEFPNT: {
      // The three words are read in x, y, z order, since the init-declarators of one declaration
      // are sequenced.
      const int32_t x = p.NextWord(), y = p.NextWord(), z = p.NextWord();
      return AddPoint(o, {x, y, z});
    }
    case Op::DEFPLN: return DefPlane(p, o);
    case Op::DELOBJ: DeleteOwnObject(p); break;
    // ExecuteObjectGroup has already checked that p.world is non-null.
    case Op::SETEYE: p.world->SetEye(&o); break;
    case Op::POINT: return AddPoint(o, Xyz(p));
    // The value is in hundredths: 50 gives 0.5.
    case Op::SETREF: o.Polygons.SetSpecular(p.ValueV16() * 0.01); break;
    case Op::SETAMB: o.Polygons.SetAmbient(p.ValueV16() * 0.01); break;
    // EYEORG is accepted and changes nothing.
    case Op::EYEORG: break;
    case Op::GETVXN: p.registers[p.Ra] = vertices.Count(); break;
    case Op::PLANE: return PlaneFromData(p, o);
    case Op::TRANSP:
      for (int32_t i = 0; i < vertices.Count(); ++i) vertices.MoveVertex(i, Xyz(p));
      break;
    case Op::UPDTVP: vertices.SetMark(); break;
    case Op::RSETVP: vertices.ClearMark(); break;
    case Op::SLIDE: vertices.SetOffset(Xyz(p)); break;
    case Op::HOME: vertices.SetOffset({0, 0, 0}); break;
    default: ZELK_CHECK(false, "GENOBJ and the other groups do not come here"); break;
  }
  return kRunOk;
}

// ---- group 13 ----------------------------------------------------------------------------

// Bearing (positive to the right) and elevation (positive upward, z points down) of l.
void SetBearing(cProcess& p, const TIntVec3& l) {
  // A zero vector gives heading 0 and pitch 0 instead of an undefined angle. Pitch compares the
  // horizontal length with -z because z points down.
  R(p, RH) = (l.x != 0 || l.y != 0) ? RadiansToAngle(Atan2(l.x, l.y)) : 0;
  const double horizontal = std::sqrt(static_cast<double>(l.x) * l.x + static_cast<double>(l.y) * l.y);
  R(p, RP) = (l.z != 0 || horizontal != 0) ? RadiansToAngle(Atan2(horizontal, -static_cast<double>(l.z))) : 0;
  R(p, RB) = 0;
}

int32_t Distance(const TIntVec3& a, const TIntVec3& b) {
  // Uses doubles so differences between far-apart 32-bit coordinates cannot overflow; e.g. (0,0,0)
  // to (3,4,0) gives 5.
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
               dz = static_cast<double>(a.z) - b.z;
  return RoundEven(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void NearestProcess(cProcess& p, THObj3D& own) {
  const int32_t address = p.ValueV();
  // Every slot is scanned, including the caller's own when its RQ matches (distance 0). On a tie
  // the lowest slot wins. If nothing matches, RX is -1 and RY is 0. RZ is the number of matches.
  int32_t best = -1, bestSlot = 0, candidates = 0;
  for (int32_t slot = 0; slot < p.job.Capacity(); ++slot) {
    const cProcess* other = p.job.ProcessAt(slot);
    if (other == nullptr || other->registers[RQ] != address || other->object == nullptr) continue;
    ++candidates;
    const int32_t d = Distance(other->object->WorldPosition, own.WorldPosition);
    if (best < 0 || d < best) {
      best = d;
      bestSlot = slot;
    }
  }
  SetXyz(p, {best, bestSlot, candidates});
}

// An object with a parent is placed by its world position, and one without by its axis position.
TIntVec3 CurrentPosition(const THObj3D& o) { return o.Parent != nullptr ? o.WorldPosition : o.Axis.Position; }

void RelativeTo(cProcess& p, THObj3D& own, bool rotated) {
  const THObj3D* o = p.job.ObjectOfAddress(p.ValueV());
  // ObjectOfAddress picks the highest live slot with that RQ. When there is none, only RB is set,
  // to 1.
  if (o == nullptr) {
    R(p, RB) = 1;
    return;
  }
  // RELATV uses world positions and returns the offset turned by MatTVec in RX .. RZ, plus its
  // bearing. LOOK returns only the bearing of the unturned offset between current positions,
  // leaving RX .. RZ as they were.
  if (rotated) {
    const TIntVec3 l = MatTVec(own.WorldMatrix, Sub(o->WorldPosition, own.WorldPosition));
    SetXyz(p, l);
    SetBearing(p, l);
  } else {
    SetBearing(p, Sub(CurrentPosition(*o), CurrentPosition(own)));
  }
}

void PointInBody(cProcess& p, THObj3D& own) {
  const TIntVec3 point = Xyz(p);
  // The point in RX .. RZ is taken relative to the object's world frame when it has a parent, else
  // relative to its axis, as in CurrentPosition.
  const TIntVec3 l = own.Parent != nullptr ? MatTVec(own.WorldMatrix, Sub(point, own.WorldPosition))
                                           : MatTVec(own.Axis.Matrix, Sub(point, own.Axis.Position));
  SetXyz(p, l);
  SetBearing(p, l);
}

void NearestVertex(cProcess& p) {
  const THObj3D* o = p.job.ObjectOfAddress(R(p, RP));
  // RB receives the smallest distance and RH the vertex number. With no object RB is -1. With no
  // vertices RB is also -1 and RH is unchanged.
  if (o == nullptr) {
    R(p, RB) = -1;
    return;
  }
  const TVertex& vertices = o->Polygons.Vertices;
  const TIntVec3 point = Xyz(p);
  int32_t best = -1;
  for (int32_t i = 0; i < vertices.Count(); ++i) {
    TIntVec3 v = vertices[i].Local;
    // The local vertex is scaled first when the object is scaled, then placed by the world matrix
    // and position.
    if (o->Scaled)
      v = {RoundEven(v.x * X(o->Scale.sx)), RoundEven(v.y * X(o->Scale.sy)),
           RoundEven(v.z * X(o->Scale.sz))};
    const int32_t d = Distance(point, Add(MatVec(o->WorldMatrix, v), o->WorldPosition));
    if (best < 0 || d < best) {
      best = d;
      R(p, RH) = i;
    }
  }
  R(p, RB) = best;
}

void SetVertexOf(cProcess& p) {
  THObj3D* o = p.job.ObjectOfAddress(R(p, RP));
  // RB is set to -1 first, so it reads 0 only when SetVertex was reached.
  R(p, RB) = -1;
  if (o == nullptr) return;
  o->Polygons.Vertices.SetVertex(R(p, RH), Xyz(p));
  R(p, RB) = 0;
}

void GetVertexOf(cProcess& p) {
  const THObj3D* o = p.job.ObjectOfAddress(R(p, RP));
  SetXyz(p, {0, 0, 0});
  R(p, RB) = -1;
  if (o == nullptr) return;
  // An invalid vertex number still gives RB 0, with position 0, 0, 0.
  if (o->Polygons.Vertices.Valid(R(p, RH))) SetXyz(p, o->Polygons.Vertices.GetVertex(R(p, RH)));
  R(p, RB) = 0;
}

// The record has PLANE's layout: colour, count, numbers. At most the polygon's corner count of
// numbers are taken, and no more than the record's count; an out-of-range record changes nothing.
void SetPlaneOf(cProcess& p) {
  THObj3D* o = p.job.ObjectOfAddress(R(p, RP));
  if (o == nullptr || !o->Polygons.Valid(R(p, RH))) return;
  const int64_t a = p.registers[p.Ra];
  if (!RecordInData(p, a, 2)) return;
  // Example: for a 4-corner polygon, a record count of 9 takes 4 numbers and a negative count
  // takes none.
  const int32_t count = std::clamp(p.dataMemory[static_cast<size_t>(a + 1)], 0, o->Polygons.PolygonSize(R(p, RH)));
  if (!RecordInData(p, a + 2, count)) return;
  o->Polygons.SetPolygon(R(p, RH), p.dataMemory[static_cast<size_t>(a)], p.dataMemory.get() + a + 2, count);
}

void GetPlaneOf(cProcess& p) {
  const THObj3D* o = p.job.ObjectOfAddress(R(p, RP));
  if (o == nullptr) return;
  const int32_t n = o->Polygons.PolygonSize(R(p, RH));
  const int64_t a = p.registers[p.Ra];
  // The record needs n + 2 words; e.g. a 3-corner polygon at a 50 fills words 50 .. 54. A size
  // below 1 writes nothing.
  if (n < 1 || !RecordInData(p, a, static_cast<int64_t>(n) + 2)) return;
  const TPolygon& poly = o->Polygons.GetPolygon(R(p, RH));
  p.dataMemory[static_cast<size_t>(a)] = poly.Colour;
  p.dataMemory[static_cast<size_t>(a + 1)] = n;
  std::copy(poly.Indices.begin(), poly.Indices.end(), p.dataMemory.get() + a + 2);
}

void WhereIs(cProcess& p) {
  const THObj3D* o = p.job.ObjectOfAddress(p.ValueV());
  // When not found, only register Ra is set, to 0; when found, RX .. RZ and RH, RP, RB receive the
  // world position and angles.
  if (o == nullptr) {
    p.registers[p.Ra] = 0;
    return;
  }
  SetXyz(p, o->WorldPosition);
  const TAngles a = MatrixToAngles(o->WorldMatrix);
  SetHpb(p, a.head, a.pitch, a.bank);
}

int OwnObjectQuery(cProcess& p, THObj3D& o) {
  switch (OperationOf(p)) {
    case Op::GETPOS: {
      SetXyz(p, o.Axis.Position);
      const TAngles a = o.Axis.GetAngles();
      SetHpb(p, a.head, a.pitch, a.bank);
      break;
    }
    case Op::SETPOS:
      o.Axis.SetPosition(Xyz(p));
      o.Axis.SetAngles(R(p, RH), R(p, RP), R(p, RB));
      break;
    case Op::DISTNC: NearestProcess(p, o); break;
    case Op::PRIOR: o.Polygons.SetPriority(p.ValueV()); break;
    case Op::RELATV: RelativeTo(p, o, true); break;
    case Op::LOOK: RelativeTo(p, o, false); break;
    case Op::RELAT2: PointInBody(p, o); break;
    // The values are in thousandths: 1000 gives scale 1.0. GETSCL turns them back, so 1.5 gives
    // 1500.
    case Op::SETSCL: p.world->SetScale(o, R(p, RX) * 0.001, R(p, RY) * 0.001, R(p, RZ) * 0.001); break;
    case Op::GETSCL:
      SetXyz(p, {RoundEven(o.Scale.sx * X(1000)), RoundEven(o.Scale.sy * X(1000)), RoundEven(o.Scale.sz * X(1000))});
      break;
    default: return kErrPositionType;  // the queries without an own object do not come here
  }
  return kRunOk;
}

}  // namespace

int ExecuteMoveGroup(cProcess& p, int32_t& budget) {
  // The type is checked before any message or timing logic runs.
  if (p.type > 8) return kErrMoveType;
  // A pending message ends the move at once and no motion is applied. With remaining 0 afterwards,
  // the next move starts fresh.
  if (p.MES != 0) {
    if (p.remaining == 0) StartMove(p);  // skips an amount word in the code
    p.remaining = 0;
    return kRunOk;
  }
  if (p.remaining == 0) StartMove(p);
  // Time is spent and the move is advanced before the object check, so a process without an object
  // still uses its budget and then gets kErrMoveWithoutObject.
  const int32_t step = ConsumeMove(p, budget);
  if (p.object == nullptr) return kErrMoveWithoutObject;
  ApplyMoveStep(*p.object, OperationOf(p), step);
  return kRunOk;
}

int ExecuteWholeObjectGroup(cProcess& p, int32_t& budget) {
  // Types 0 .. 2 are the timed ones that a message cuts short; higher types are queries that
  // ignore messages.
  if (p.type >= 3 && p.type <= 7) return kErrWholeObjectType;
  if (p.type <= 2 && p.MES != 0) {
    p.remaining = 0;
    return kRunOk;
  }
  if (p.object == nullptr) {
    // remaining is reset here too, so a failed timed instruction leaves no half-started state.
    p.remaining = 0;
    return kErrNoObject;
  }
  ZELK_CHECK(p.world != nullptr, "a process with an object has a world");
  THObj3D& o = *p.object;
  switch (OperationOf(p)) {
    case Op::MOVALL: MoveAll(p, o, budget); return kRunOk;
    case Op::MOVALH: MoveToAttitude(p, o, budget); return kRunOk;
    case Op::SCALE: ScaleOverTime(p, *p.world, o, budget); return kRunOk;
    default: return WholeObjectQuery(p, *p.world, o);
  }
}

int ExecuteObjectGroup(cProcess& p) {
  // Type 0 creates the object, so it is the only one allowed without one.
  if (p.type == 0) return NewObject(p);
  if (p.object == nullptr) return kErrNoObject;
  ZELK_CHECK(p.world != nullptr, "a process with an object has a world");
  return ObjectConstruction(p, *p.object);
}

int ExecutePositionGroup(cProcess& p) {
  // The six operations on other processes' objects run without an own object; the rest need one.
  switch (OperationOf(p)) {
    case Op::PRCPOS: WhereIs(p); return kRunOk;
    case Op::FINDVX: NearestVertex(p); return kRunOk;
    case Op::SETVTX: SetVertexOf(p); return kRunOk;
    case Op::GETVTX: GetVertexOf(p); return kRunOk;
    case Op::SETPLN: SetPlaneOf(p); return kRunOk;
    case Op::GETPLN: GetPlaneOf(p); return kRunOk;
    case Op::GETPOS: case Op::SETPOS: case Op::DISTNC: case Op::PRIOR: case Op::RELATV:
    case Op::LOOK: case Op::RELAT2: case Op::SETSCL: case Op::GETSCL:
      break;  // the process's own object
    default: return kErrPositionType;
  }
  if (p.object == nullptr) return kErrNoObject;
  ZELK_CHECK(p.world != nullptr, "a process with an object has a world");
  return OwnObjectQuery(p, *p.object);
}

}  // namespace zelk
