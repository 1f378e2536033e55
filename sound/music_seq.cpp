// The music sequencer's run time: its life cycle, the per-frame switch between sections, the
// interpreter of a section's instructions, and the two music channels with their command queues.
#include "sound/music_seq.h"

#include <cstring>

#include "platform/log.h"

// Runs a loaded theme as a small script machine. Init or Prepare must come first, then Start;
// StartSection marks a section pending, and Frame makes it current and lets ExecScript run it up
// to the next instruction that ends the frame's step. "play" opens the song on the other channel
// and PlayStart starts it once the old song has stopped, so channel_ flips with each opened song.
// Song and section ends reach the level layer through a small event ring. The bms_stream command
// queue is a separate path, advanced by Process.
BrimlokMusicSeq Music_seq;

namespace {

// Log formats and std::string both need a real string, so null becomes empty here.
const char* or_empty(const char* s) { return s ? s : ""; }

// Both states count as silent, because Frame closes the unused channel soon after it stops.
bool stopped_or_closed(const AudioStream& p) { return p.GetState() == STRM_STOPPED || p.GetState() == STRM_CLOSED; }

}  // namespace

// ---- music channels ----

void bms_stream::Reset(BrimlokMusicSeq* owner) {
  volume_ = 1.0f;
  fade_left_ = fade_length_ = 0;
  // Equal indices mean an empty queue; the old entries stay in the array until they are
  // overwritten.
  read_ = write_ = 0;
  state_ = BMS_NONE;
  owner_ = owner;
  player.Close();
}

void bms_stream::SetVolume(float v) {
  volume_ = v;
  player.SetVolume(v);
}

bool bms_stream::Post(const bms_command& c) {
  // One of the eight slots stays free so that full and empty differ: with read_ 0 and write_ 7,
  // next is 0 and the post is refused.
  const int16_t next = static_cast<int16_t>((write_ + 1) & 7);
  if (next == read_) return false;
  commands_[write_] = c;
  write_ = next;
  return true;
}

void bms_stream::Load(const char* file) {
  bms_command c;
  c.type = BMS_CMD_LOAD;
  c.file = or_empty(file);
  Post(c);
}

void bms_stream::FadeOut(float seconds) {
  bms_command c;
  c.type = BMS_CMD_FADE_OUT;
  c.f = seconds;
  Post(c);
}

void bms_stream::FadeIn(float seconds) {
  bms_command c;
  c.type = BMS_CMD_FADE_IN;
  c.f = seconds;
  Post(c);
}

void bms_stream::PostStop() {
  bms_command c;
  c.type = BMS_CMD_STOP;
  Post(c);
}

void bms_stream::PostPlay(float volume, int count) {
  bms_command c;
  c.type = BMS_CMD_PLAY;
  c.f = volume;
  // The count travels in a second entry. With one free slot the play is queued and its count is
  // dropped; Process then plays with count 0.
  if (!Post(c)) return;
  bms_command p;
  p.type = BMS_CMD_PARAMETER;
  p.i = count;
  Post(p);
}

void bms_stream::PostClose() {
  bms_command c;
  c.type = BMS_CMD_CLOSE;
  Post(c);
}

// The pointer is kept until Process sees the stop complete and writes 0 through it, so the byte
// must live at least that long.
void bms_stream::StopAndSignal(uint8_t* flag) {
  bms_command c;
  c.type = BMS_CMD_STOP_SIGNAL;
  c.flag = flag;
  Post(c);
}

// Uses four of the seven usable entries. Process reads the parameters back by position: float,
// byte, flag.
void bms_stream::Mark(float f, uint8_t byte, uint8_t* flag) {
  bms_command c;
  c.type = BMS_CMD_MARK;
  if (!Post(c)) return;
  bms_command p;
  p.type = BMS_CMD_PARAMETER;
  p.f = f;
  if (!Post(p)) return;
  p.f = 0;
  p.i = byte;
  if (!Post(p)) return;
  p.i = 0;
  p.flag = flag;
  Post(p);
}

bool bms_stream::Take(bms_command* c) {
  if (read_ == write_) return false;
  *c = commands_[read_];
  read_ = static_cast<int16_t>((read_ + 1) & 7);
  return true;
}

bool bms_stream::TakeParameter(bms_command* c) {
  // Only a parameter entry is this command's: a dropped parameter must not swallow the next command.
  if (read_ == write_ || commands_[read_].type != BMS_CMD_PARAMETER) return false;
  return Take(c);
}

// Follows the running state first, then takes at most one command. Both fades and a pending stop
// return early, so queued commands wait until they are over; a playing channel still accepts
// commands.
void bms_stream::Process(float frame_time, bool take_command) {
  if (fade_left_ > 0) fade_left_ -= frame_time;
  // Finished() therefore holds only from the call that ended something to the next call.
  finished_ = false;
  switch (state_) {
    case BMS_PLAYING:
      if (player.GetState() == STRM_STOPPED) {
        state_ = BMS_IDLE;
        play_count_value_ = 0;
        finished_ = true;
        result_ = 0;
        return;
      }
      break;
    case BMS_FADING_OUT:
      // Testing for the end first also keeps a fade of zero seconds away from the division below.
      if (fade_left_ <= 0) {
        player.SetVolume(0);
        state_ = BMS_PLAYING;
      } else {
        // With volume_ 0.8, a length of 2 seconds and 0.5 left, this sets 0.2; the fade in below
        // would set 0.6.
        player.SetVolume(fade_left_ * volume_ / fade_length_);
      }
      return;
    case BMS_FADING_IN:
      if (fade_left_ <= 0) {
        player.SetVolume(volume_);
        state_ = BMS_PLAYING;
      } else {
        player.SetVolume((fade_length_ - fade_left_) * volume_ / fade_length_);
      }
      return;
    case BMS_STOPPING:
      // A nonzero stop_result_ ends the wait without looking at the player's state.
      if (stop_result_ == 0 && !stopped_or_closed(player)) return;
      if (flag_) *flag_ = 0;
      state_ = BMS_IDLE;
      flag_ = nullptr;
      finished_ = true;
      result_ = 0;
      return;
    default: break;
  }
  if (!take_command) return;
  bms_command c;
  if (!Take(&c)) return;
  switch (c.type) {
    case BMS_CMD_STOP:
      state_ = BMS_IDLE;
      play_count_value_ = 0;
      player.Stop(false, nullptr);
      break;
    case BMS_CMD_PLAY: {
      bms_command p;
      const int count = TakeParameter(&p) ? p.i : 0;
      state_ = BMS_PLAYING;
      play_count_value_ = static_cast<float>(count);
      player.SetLoopCount(count);
      player.SetVolume(c.f);
      player.Play(false);
      break;
    }
    case BMS_CMD_FADE_OUT:
    case BMS_CMD_FADE_IN:
      state_ = c.type == BMS_CMD_FADE_OUT ? BMS_FADING_OUT : BMS_FADING_IN;
      // Only the length is set here; the volume starts to move on the next call.
      fade_left_ = fade_length_ = c.f;
      break;
    case BMS_CMD_LOAD:
      player.Close();
      if (player.Open(c.file.c_str(), 0)) {
        state_ = BMS_LOADED;
        loaded_file_ = c.file;
      } else {
        LOG_WARNING("BMS: Couldn't load song %s.", c.file.c_str());
        state_ = BMS_NONE;
        // A failed load also counts as finished; callers tell it apart by result 128 and
        // FailedFile().
        finished_ = true;
        result_ = 128;
        failed_file_ = c.file;
      }
      break;
    case BMS_CMD_STOP_SIGNAL:
      state_ = BMS_STOPPING;
      flag_ = c.flag;
      player.Stop(true, &stop_result_);
      LOG_DEBUG("%d-%d", stop_result_, player.GetState());
      break;
    case BMS_CMD_MARK: {
      bms_command p;
      if (TakeParameter(&p)) mark_float_ = p.f;
      if (TakeParameter(&p)) mark_byte_ = static_cast<uint8_t>(p.i);
      if (TakeParameter(&p)) {
        flag_ = p.flag;
        if (flag_) *flag_ = 1;
      }
      state_ = BMS_MARKED;
      break;
    }
    case BMS_CMD_CLOSE:
      state_ = BMS_NONE;
      player.Close();
      break;
    default: break;
  }
}

// ---- the sequencer ----

BrimlokMusicSeq::BrimlokMusicSeq() = default;

bool BrimlokMusicSeq::Init(const char* name) {
  // An empty name returns before Prepare, so sections already loaded are kept.
  if (!name || !*name) {
    channel_ = 0;
    return false;
  }
  Prepare();
  return LoadTheme(name);
}

// Sections point into the instruction pool, the string pool and the tracks' file names, so all of
// these and the section pointers must be renewed together.
void BrimlokMusicSeq::Prepare() {
  Stop();
  instructions_ = std::make_unique<music_instruction[]>(MUSIC_MAX_INSTRUCTIONS);
  instruction_fill_ = 0;
  strings_ = std::make_unique<char[]>(MUSIC_STRING_POOL);
  strings_[0] = 0;
  string_fill_ = 0;
  sections_.clear();
  tracks_.clear();
  current_ = pending_ = playing_ = nullptr;
  event_read_ = event_write_ = 0;
  region_ = -1;
  SetVolume(1.0f);
  // Says that the pools exist, not that a file was read: it stays true when LoadTheme fails, so
  // Init's result has to be checked.
  theme_loaded_ = true;
}

void BrimlokMusicSeq::Start() {
  // A second call is ignored, which keeps the registers from being cleared while music runs.
  if (!theme_loaded_ || started_) return;
  started_ = true;
  channel_ = 0;
  std::memset(registers_, 0, sizeof registers_);
  LOG_INFO("Music system on.");
}

void BrimlokMusicSeq::Stop() {
  if (!theme_loaded_ || !started_) return;
  LOG_INFO("Music system off.");
  started_ = false;
  channels_[0].Reset(this);
  channels_[1].Reset(this);
}

void BrimlokMusicSeq::Shutdown() {
  if (!theme_loaded_) return;
  Stop();
  current_ = pending_ = nullptr;
  sections_.clear();
  tracks_.clear();
  instructions_.reset();
  strings_.reset();
  instruction_fill_ = string_fill_ = 0;
  // Stop returns early when the sequencer was never started, so the channels are reset here as
  // well.
  channels_[0].Reset(this);
  channels_[1].Reset(this);
  playing_ = nullptr;
  theme_loaded_ = false;
}

void BrimlokMusicSeq::StartSection(music_section_kind kind, bool wait) {
  // Cleared before the search: a request without a matching section also cancels the one that was
  // waiting.
  pending_ = nullptr;
  if (region_ < 0) return;
  for (const auto& s : sections_) {
    if (s->region != region_ || s->kind != kind) continue;
    // Rewinds the script state, since the same section object is used again each time it is
    // chosen.
    s->pc = s->comparison_result = s->comparison_value = s->loop_count = s->counter = 0;
    s->track_name = nullptr;
    s->channel = s->previous_channel = nullptr;
    s->song = s->next_song = nullptr;
    s->stop_requested = s->error = false;
    s->ended = true;
    s->immediate = !wait;
    s->channel = &channels_[channel_];
    pending_ = s.get();
    return;
  }
}

void BrimlokMusicSeq::StopSection() {
  // The pending section is kept, so the next Frame starts it if there is one.
  current_ = playing_ = nullptr;
  channels_[channel_].player.Close();
}

void BrimlokMusicSeq::SetVolume(float v) {
  volume_ = v;
  for (bms_stream& c : channels_) c.SetVolume(v);
}

void BrimlokMusicSeq::Pause() {
  for (bms_stream& c : channels_) c.player.Pause();
}

void BrimlokMusicSeq::Resume() {
  for (bms_stream& c : channels_) c.player.Resume();
}

void BrimlokMusicSeq::SetRegister(int index, int16_t value) {
  if (index >= 0 && index < MUSIC_REGISTERS) registers_[index] = value;
}

int16_t BrimlokMusicSeq::GetRegister(int index) const {
  return index >= 0 && index < MUSIC_REGISTERS ? registers_[index] : 0;
}

const char* BrimlokMusicSeq::GetPlayingSong(int* play_count) const {
  // playing_ changes in PlayStart, not when a section becomes current, so during a handover this
  // still names the old song. The returned text belongs to the track list and ends with the theme.
  if (!playing_) {
    if (play_count) *play_count = 0;
    return nullptr;
  }
  if (play_count) *play_count = playing_->channel ? playing_->channel->player.GetLoopCount() : 0;
  return playing_->song;
}

int16_t BrimlokMusicSeq::GetPlayingRegion() const { return playing_ ? playing_->region : -1; }

void BrimlokMusicSeq::AddEvent(uint8_t type, int32_t kind) {
  const int16_t next = static_cast<int16_t>((event_write_ + 1) & 3);
  // Four slots hold three events; when full, the newest is dropped, so the reader should drain the
  // queue regularly.
  if (next == event_read_) return;
  events_[event_write_] = {type, kind};
  event_write_ = next;
}

music_event BrimlokMusicSeq::TakeEvent() {
  if (event_read_ == event_write_) return {};
  const music_event e = events_[event_read_];
  event_read_ = static_cast<int16_t>((event_read_ + 1) & 3);
  return e;
}

void BrimlokMusicSeq::Frame(float) {
  if (!started_) return;
  for (int i = 0; i < 2; i++)
    if (i != channel_ && channels_[i].player.GetState() == STRM_STOPPED) channels_[i].player.Close();
  if (pending_) {
    // A waiting section needs the current one to end. The request set below is honoured by "bnif",
    // which sets ended, and the following Frame makes the switch.
    if (!current_ || pending_->immediate || current_->ended) {
      LOG_INFO("Starting pending song.");
      // Hands over the channel still sounding, so the new section's "play" records it as
      // previous_channel and PlayStart can wait for it.
      if (current_) pending_->channel = current_->channel;
      current_ = pending_;
      current_->ended = false;
      current_->stop_requested = false;
      pending_ = nullptr;
    } else if (!current_->stop_requested) {
      current_->stop_requested = true;
    }
  }
  if (current_) ExecScript(current_);
}

// Uses the track name and loop count set earlier by "llpt" and "lplc", so a script must give those
// before "play".
void BrimlokMusicSeq::Play(music_section* s) {
  const track* found = nullptr;
  if (s->track_name)
    for (const track& t : tracks_)
      if (t.name == s->track_name) {
        found = &t;
        break;
      }
  if (!found || found->file.empty()) {
    LOG_WARNING("BMS: Stream was not found in track list.");
    s->next_song = nullptr;
    return;
  }
  const char* file = found->file.c_str();
  s->previous_channel = s->channel;
  s->error = false;
  // An immediate section silences the old song before flipping channels; otherwise the old one
  // keeps sounding while the new one is opened.
  if (s->immediate) {
    channels_[channel_].player.Close();
    channel_ ^= 1;
    LOG_INFO("Starting stream with %s on channel %d.", file, channel_);
  } else {
    channel_ ^= 1;
    LOG_INFO("Preparing stream with %s on channel %d.", file, channel_);
  }
  s->channel = &channels_[channel_];
  AudioStream& p = s->channel->player;
  if (!p.Open(file, 0)) {
    LOG_WARNING("Error opening stream %s on channel %d.", file, channel_);
    // The script goes on after a failed open: PlayStart does not wait, and "bnif" reports a pass
    // and falls through.
    s->error = true;
  }
  p.SetLoopCount(s->loop_count);
  p.SetVolume(volume_);
  s->ended = false;
  s->next_song = file;
}

void BrimlokMusicSeq::PlayStart(music_section* s) {
  AudioStream& p = s->channel->player;
  if (s->immediate || s->error) {
    // Applies to one start only; later songs of the section wait for their predecessor.
    s->immediate = false;
  } else if (!p.ReadyToPlay() || (s->previous_channel && !stopped_or_closed(s->previous_channel->player))) {
    // ExecScript has already advanced pc, so stepping back repeats this instruction next frame.
    s->pc--;
    return;
  }
  s->song = s->next_song;
  playing_ = s;
  if (!s->error) {
    if (p.Play(false)) {
      LOG_INFO("Playing %s.", or_empty(s->song));
      LOG_INFO("State of played stream is %d.", p.GetState());
    } else {
      s->error = true;
    }
  }
  if (s->error) LOG_WARNING("Error playing %s.", or_empty(s->song));
}

// For a "bnif" at index 5, pc is 6 on entry. A completed pass sets it back to 5 to look again next
// frame, a song still running jumps to target, and a stop request or a finished song leaves 6, the
// code after the loop.
void BrimlokMusicSeq::BranchIfNotFinished(music_section* s, int16_t target) {
  AudioStream& p = s->channel->player;
  if (p.ReachedEnd()) {
    AddEvent(MUSIC_EVENT_PASS_ENDED, s->kind);
    if (!s->error) s->pc--;
  } else if (s->error) {
    AddEvent(MUSIC_EVENT_PASS_ENDED, s->kind);
  } else if (s->stop_requested) {
    p.Stop(true, nullptr);
    s->ended = true;
    s->stop_requested = false;
    LOG_INFO("Processed stop request.");
  } else if (p.HasMoreData() || (p.GetState() != STRM_STOPPED && p.GetState() != STRM_STOPPING)) {
    s->pc = target;
  }
}

// Cases that break continue within the same frame; those that return end the step. Every jump
// returns, so a script that loops backwards cannot hang a frame.
void BrimlokMusicSeq::ExecScript(music_section* s) {
  if (!s->channel) s->channel = &channels_[channel_];
  // A section never runs past its last instruction: a program counter beyond it holds the section.
  while (s->pc >= 0 && s->pc < s->count) {
    const music_instruction& in = s->instructions[s->pc];
    s->pc++;
    switch (in.opcode) {
      case MOP_PLAY: Play(s); return;
      case MOP_PLAY_START: PlayStart(s); return;
      case MOP_ENDSECTION:
        // Holds here until the song has stopped; only then is the end reported and the sequencer
        // free for another section.
        if (s->channel->player.GetState() != STRM_STOPPED) {
          s->pc--;
          return;
        }
        AddEvent(MUSIC_EVENT_SECTION_ENDED, s->kind);
        s->ended = true;
        current_ = playing_ = nullptr;
        return;
      // "lcmp" must come before "compare". With register 3 and comparison value 2 the result is 1,
      // so "bgt" jumps while "blt" and "beq" do not.
      case MOP_COMPARE: s->comparison_result = static_cast<int16_t>(GetRegister(in.value) - s->comparison_value); break;
      case MOP_LCMP: s->comparison_value = in.value; break;
      case MOP_LLPT: s->track_name = in.text; break;
      case MOP_LPLC: s->loop_count = in.value; break;
      case MOP_INCI: s->counter = static_cast<int16_t>(s->counter + 1); break;
      case MOP_SETI: s->counter = in.value; break;
      case MOP_IFI:
        // The loader places an end-if after the line's instructions. With "ifi" at 4 and the
        // end-if at 7, a mismatch moves pc from 5 to 8; a match runs 5 and 6, and the end-if then
        // ends the step.
        if (s->counter != in.value) {
          // Past the next end-if; without one the search stops at the section's end.
          while (s->pc < s->count && s->instructions[s->pc].opcode != MOP_ENDIF) s->pc++;
          if (s->pc < s->count) s->pc++;
        }
        break;
      case MOP_ENDIF: return;
      case MOP_BLT:
        if (s->comparison_result < 0) s->pc = in.value;
        return;
      case MOP_BGT:
        if (s->comparison_result > 0) s->pc = in.value;
        return;
      case MOP_BEQ:
        if (s->comparison_result == 0) s->pc = in.value;
        return;
      case MOP_BNIF: BranchIfNotFinished(s, in.value); return;
      case MOP_GOTO: s->pc = in.value; return;
      case MOP_WAIT:
        // Operand 1 ("finished") passes once the channel reports an end with result 0; any other
        // operand repeats every frame.
        if (!(in.value == 1 && s->channel->Finished() && s->channel->Result() == 0)) s->pc--;
        return;
      default:
        if (in.opcode >= 15) return;
        break;
    }
  }
}
