// NOTE and MIDI end to end: the instruction, the job's check and the MIDI file recorder. A
// value that is not one well-formed short message must never reach the file as some other
// message (a channel of 16 is a different status, a data byte of 128 or more reads as a status).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/midi_outputs.h"
#include "runtime/vm/midi_message.h"
#include "tests/vm/vm_program.h"

namespace zelk {
namespace {

// The track events the recorder writes for `events` sent at time 0: the tempo, the events,
// the end of track.
std::vector<uint8_t> TrackEvents(const std::vector<uint8_t>& events) {
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
  track.insert(track.end(), events.begin(), events.end());
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  return track;
}

class MidiTest : public ::testing::Test, public VmHarness {
 protected:
  // Runs one instruction (NOTE or MIDI with its extra word) and returns the recorded track.
  std::vector<uint8_t> Record(Op op, int imm16, int32_t word) {
    SmfRecorder recorder(clock);
    host.midi = &recorder;
    Start({I(op, 0, 0, imm16), word, I(Op::THROW), J(Op::BRA, 3)});
    job->OpenMidi();
    EXPECT_TRUE(Slice());
    host.midi = &midi;
    std::vector<uint8_t> file = recorder.FileBytes();
    return std::vector<uint8_t>(file.begin() + 22, file.end());  // after the headers
  }
};

TEST_F(MidiTest, OnlyWellFormedMessagesReachTheFile) {
  struct Case {
    const char* what;
    Op op;
    int imm16;
    uint32_t word;
    std::vector<uint8_t> event;  // delta time and bytes; empty when the message is dropped
  };
  const std::vector<Case> cases = {
      {"note-on, channel 1", Op::NOTE, 1, 0x4040, {0x00, 0x91, 0x40, 0x40}},
      {"note-on, channel 15, highest values", Op::NOTE, 15, 0x7F7F, {0x00, 0x9F, 0x7F, 0x7F}},
      {"velocity 0", Op::NOTE, 0, 0x0040, {0x00, 0x90, 0x40, 0x00}},
      {"bytes past the message", Op::NOTE, 2, 0xFFFF4040, {0x00, 0x92, 0x40, 0x40}},
      {"channel 16", Op::NOTE, 16, 0x4040, {}},
      {"channel 65535", Op::NOTE, 65535, 0x4040, {}},
      {"note 200", Op::NOTE, 0, 0x40C8, {}},
      {"velocity 128", Op::NOTE, 0, 0x8040, {}},
      {"program change", Op::MIDI, 0xC0, 5, {0x00, 0xC0, 0x05}},
      {"program change, unused second byte", Op::MIDI, 0xC0, 0x8005, {0x00, 0xC0, 0x05}},
      {"program 133", Op::MIDI, 0xC0, 0x85, {}},
      {"pitch bend", Op::MIDI, 0xE3, 0x4000, {0x00, 0xE3, 0x00, 0x40}},
      {"control value 255", Op::MIDI, 0xB0, 0xFF07, {}},
      {"timing clock, data ignored", Op::MIDI, 0xF8, 0xFFFF, {0x00, 0xF7, 0x01, 0xF8}},
      {"status 0x45", Op::MIDI, 0x45, 0x4040, {}},
      {"exclusive start", Op::MIDI, 0xF0, 0x0101, {}},
      {"exclusive end", Op::MIDI, 0xF7, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Record(c.op, c.imm16, static_cast<int32_t>(c.word)), TrackEvents(c.event)) << c.what;
  }
}

TEST_F(MidiTest, DroppedMessagesSendNothingToAnyOutput) {
  Start({I(Op::NOTE, 0, 0, 16), 0x4040, I(Op::MIDI, 0, 0, 0x90), 0x80, I(Op::NOTE, 0, 0, 3), 0x3C,
         I(Op::THROW), J(Op::BRA, 7)});
  job->OpenMidi();
  EXPECT_TRUE(Slice());
  EXPECT_EQ(midi.messages, (std::vector<uint32_t>{0x00003C93}));
}

TEST(ShortMessage, WellFormedByItsStatus) {
  EXPECT_TRUE(IsWellFormedShortMessage(0x7F7F90));
  EXPECT_FALSE(IsWellFormedShortMessage(0x807F90));
  EXPECT_TRUE(IsWellFormedShortMessage(0x80007FC5));  // one data byte: byte 2 and 3 unused
  EXPECT_TRUE(IsWellFormedShortMessage(0x7F7F7FF2));  // song position: two data bytes
  EXPECT_FALSE(IsWellFormedShortMessage(0x00807FF2));
  EXPECT_TRUE(IsWellFormedShortMessage(0xFFFFFFFF));  // reset: no data bytes
  EXPECT_EQ(ShortMessageDataBytes(0xF7), -1);
}

}  // namespace
}  // namespace zelk
