// MIDI output through the ALSA sequencer: one output port, connected to the first port that
// announces itself as a synthesizer and accepts subscriptions.
#include <alsa/asoundlib.h>

#include "runtime/platform/midi_outputs.h"

namespace zelk {
namespace {

// A port qualifies only when it has both bits, hence the comparison with the whole mask in
// FindSynthPort.
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Either type bit is enough.
constexpr unsigned kSynthTypes = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER;

// These deleters let unique_ptr close the sequencer and free the encoder on each early return of
// OpenAlsaMidiOut.
struct SeqCloser {
  void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
struct ParserFreer {
  void operator()(snd_midi_event_t* parser) const { snd_midi_event_free(parser); }
};

// The library's own error printing; zelk-run reports failures in its own words.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The first synthesizer port of another client, as {client, port}; {-1, -1} when none.
snd_seq_addr_t FindSynthPort(snd_seq_t* seq) {
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  int self = snd_seq_client_id(seq);
  // A client of -1 starts the query from the first client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    int id = snd_seq_client_info_get_client(client);
    // Skipping our own client keeps the output from being connected to itself.
    if (id == self) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      bool writable = (snd_seq_port_info_get_capability(port) & kWritable) == kWritable;
      if (writable && (snd_seq_port_info_get_type(port) & kSynthTypes) != 0) {
        return snd_seq_addr_t{static_cast<unsigned char>(id),
                              static_cast<unsigned char>(snd_seq_port_info_get_port(port))};
      }
    }
  }
  // The address fields are unsigned char, so "none" is stored as 255, which OpenAlsaMidiOut tests.
  return snd_seq_addr_t{255, 255};
}

class AlsaMidiOut final : public IMidiOut {
 public:
  AlsaMidiOut(std::unique_ptr<snd_seq_t, SeqCloser> seq, std::unique_ptr<snd_midi_event_t, ParserFreer> parser,
              int port)
      : seq_(std::move(seq)), parser_(std::move(parser)), port_(port) {}

  void ShortMessage(uint32_t message) override {
    // The status is the low byte, and the data bytes are bits 8-15 and 16-23; for example,
    // 0x00403C90 gives 0x90, 0x3C, 0x40 with 2 data bytes, so 3 bytes are encoded.
    int dataBytes = ShortMessageDataBytes(static_cast<uint8_t>(message));
    // A negative count means no event is sent.
    if (dataBytes < 0) return;
    unsigned char bytes[3] = {static_cast<unsigned char>(message), static_cast<unsigned char>((message >> 8) & 0x7f),
                              static_cast<unsigned char>((message >> 16) & 0x7f)};
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // Resetting the encoder keeps the state of the previous message from affecting this one.
    snd_midi_event_reset_encode(parser_.get());
    // A result of zero or less means no bytes were consumed.
    if (snd_midi_event_encode(parser_.get(), bytes, 1 + dataBytes, &event) <= 0) return;
    // The encoder produced no complete event.
    if (event.type == SND_SEQ_EVENT_NONE) return;
    // The event comes from our port, goes to every subscriber, and is sent at once rather than
    // through a queue.
    snd_seq_ev_set_source(&event, port_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_event_output_direct(seq_.get(), &event);  // device errors are ignored
  }

 private:
  std::unique_ptr<snd_seq_t, SeqCloser> seq_;
  std::unique_ptr<snd_midi_event_t, ParserFreer> parser_;
  int port_;
};

}  // namespace

std::unique_ptr<IMidiOut> OpenAlsaMidiOut(std::string* message) {
  // Set before any other ALSA call, so no library message is printed.
  snd_lib_error_set_handler(IgnoreAlsaError);
  snd_seq_t* raw = nullptr;
  if (snd_seq_open(&raw, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
    if (message != nullptr) *message = "cannot open the ALSA sequencer";
    return nullptr;
  }
  std::unique_ptr<snd_seq_t, SeqCloser> seq(raw);
  snd_seq_set_client_name(seq.get(), "zelk-run");
  // The port is readable and open to subscription, so a synthesizer can receive from it.
  int port = snd_seq_create_simple_port(seq.get(), "zelk-run", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  snd_midi_event_t* rawParser = nullptr;
  if (port < 0 || snd_midi_event_new(16, &rawParser) < 0) {
    if (message != nullptr) *message = "cannot create an ALSA sequencer port";
    return nullptr;
  }
  std::unique_ptr<snd_midi_event_t, ParserFreer> parser(rawParser);
  snd_midi_event_no_status(parser.get(), 1);
  snd_seq_addr_t synth = FindSynthPort(seq.get());
  // A failed search or connection still returns the output; only the message differs.
  if (synth.client == 255 || snd_seq_connect_to(seq.get(), port, synth.client, synth.port) < 0) {
    if (message != nullptr) {
      *message = "no ALSA synthesizer port found; the output port \"zelk-run\" waits for connections";
    }
  } else if (message != nullptr) {
    *message = "MIDI to ALSA sequencer port " + std::to_string(synth.client) + ":" + std::to_string(synth.port);
  }
  // The sequencer and the encoder now belong to the output and are released with it.
  return std::make_unique<AlsaMidiOut>(std::move(seq), std::move(parser), port);
}

}  // namespace zelk
