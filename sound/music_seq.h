// The music sequencer: one theme (".bmf" script) at a time, read into sections of small
// instructions, run one step per frame over two alternating music channels, each a streamed-audio
// player. The level music layer (sound/music.h) feeds its registers and reads its events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/audio_stream.h"

class BrimlokMusicSeq;

// Room of a theme.
constexpr int MUSIC_MAX_INSTRUCTIONS = 1280;
constexpr int MUSIC_STRING_POOL = 2048;
constexpr int MUSIC_MAX_TRACKS = 64;
constexpr int MUSIC_MAX_LABELS = 256;
constexpr int MUSIC_REGISTERS = 16;

// The kinds of section a theme may hold.
using music_section_kind = int16_t;
constexpr music_section_kind MUSIC_SECTION_NONE = -1;
constexpr music_section_kind MUSIC_SECTION_INTRO = 1;
constexpr music_section_kind MUSIC_SECTION_IDLE = 2;
constexpr music_section_kind MUSIC_SECTION_COMBAT = 3;
constexpr music_section_kind MUSIC_SECTION_DEATH = 4;
constexpr music_section_kind MUSIC_SECTION_IDLE_COMBAT = 5;
constexpr music_section_kind MUSIC_SECTION_COMBAT_IDLE = 6;

// Opcodes: the index of the theme keyword that produced them, and the two the loader adds.
enum music_opcode : uint8_t {
  MOP_PLAY = 2,
  MOP_ENDSECTION = 3,
  MOP_COMPARE = 5,
  MOP_LCMP = 6,
  MOP_LLPT = 7,
  MOP_LPLC = 8,
  MOP_INCI = 9,
  MOP_SETI = 10,
  MOP_IFI = 11,
  MOP_BLT = 15,
  MOP_BGT = 16,
  MOP_BEQ = 17,
  MOP_BNIF = 18,
  MOP_GOTO = 19,
  MOP_WAIT = 20,
  MOP_PLAY_START = 200,
  MOP_ENDIF = 201,
};

// Events the sequencer queues for the level layer.
constexpr uint8_t MUSIC_EVENT_SECTION_ENDED = 128;
constexpr uint8_t MUSIC_EVENT_PASS_ENDED = 124;

struct music_instruction {
  uint8_t opcode = 0;
  int16_t value = 0;           // the number operand
  const char* text = nullptr;  // "llpt": the track name in the string pool (null when it was full)
};

struct music_event {
  uint8_t type = 0;  // 0: none
  int32_t kind = 0;
};

class bms_stream;

struct music_section {
  bms_stream* channel = nullptr;
  bms_stream* previous_channel = nullptr;
  const char* song = nullptr;       // the file started last
  const char* next_song = nullptr;  // the file opened by the last "play"
  int16_t region = 0;
  music_section_kind kind = MUSIC_SECTION_NONE;
  const music_instruction* instructions = nullptr;
  int16_t count = 0;  // instructions of the section; the interpreter never runs past them
  int16_t pc = 0;
  int16_t comparison_result = 0;
  int16_t comparison_value = 0;
  int16_t loop_count = 0;
  int16_t counter = 0;
  const char* track_name = nullptr;
  bool stop_requested = false;
  bool immediate = false;
  bool ended = false;
  bool error = false;
};

// bms_stream states.
constexpr uint8_t BMS_IDLE = 0;
constexpr uint8_t BMS_PLAYING = 1;
constexpr uint8_t BMS_FADING_OUT = 2;
constexpr uint8_t BMS_FADING_IN = 3;
constexpr uint8_t BMS_LOADED = 5;
constexpr uint8_t BMS_STOPPING = 7;
constexpr uint8_t BMS_MARKED = 8;
constexpr uint8_t BMS_NONE = 255;

// Queued commands of a channel; a parameter entry carries one more value of the command before it.
enum bms_command_type : uint8_t {
  BMS_CMD_STOP = 0,
  BMS_CMD_PLAY = 1,
  BMS_CMD_FADE_OUT = 2,
  BMS_CMD_FADE_IN = 3,
  BMS_CMD_LOAD = 5,
  BMS_CMD_PARAMETER = 6,
  BMS_CMD_STOP_SIGNAL = 7,
  BMS_CMD_MARK = 8,
  BMS_CMD_CLOSE = 255,
};

struct bms_command {
  uint8_t type = 0;
  float f = 0;              // volume, seconds, a mark's float
  int32_t i = 0;            // play count, a mark's byte
  uint8_t* flag = nullptr;  // the caller's flag byte
  std::string file;         // load
};

// One of the sequencer's two music channels. The sequencer drives its player directly; the queue
// of commands and Process are for callers that want queued, faded playback.
class bms_stream {
 public:
  bms_stream() = default;
  bms_stream(const bms_stream&) = delete;
  bms_stream& operator=(const bms_stream&) = delete;

  // Volume 1, no fade, empty queue, state none, player closed.
  void Reset(BrimlokMusicSeq* owner);
  void SetVolume(float v);
  float GetVolume() const { return volume_; }

  // Posting commands; a full queue (7 entries) drops the command or the rest of it.
  void Load(const char* file);
  void FadeOut(float seconds);
  void FadeIn(float seconds);
  void PostStop();
  void PostPlay(float volume, int count);
  void PostClose();
  void StopAndSignal(uint8_t* flag);
  void Mark(float f, uint8_t byte, uint8_t* flag);
  bool Post(const bms_command& c);
  // The command step, once a frame; with take_command false only the running state is followed.
  void Process(float frame_time, bool take_command = true);

  uint8_t State() const { return state_; }
  bool Finished() const { return finished_; }
  uint8_t Result() const { return result_; }
  const std::string& FailedFile() const { return failed_file_; }
  float PlayCountValue() const { return play_count_value_; }
  float MarkFloat() const { return mark_float_; }
  int32_t MarkByte() const { return mark_byte_; }

  AudioStream player;

 private:
  bool Take(bms_command* c);
  // The next entry when it is a parameter entry; anything else stays queued.
  bool TakeParameter(bms_command* c);

  BrimlokMusicSeq* owner_ = nullptr;
  bms_command commands_[8];
  int16_t read_ = 0, write_ = 0;
  float fade_left_ = 0, fade_length_ = 0;
  float volume_ = 1.0f;
  uint8_t state_ = BMS_NONE;
  float play_count_value_ = 0;
  std::string loaded_file_;
  uint8_t* flag_ = nullptr;
  int stop_result_ = 0;
  float mark_float_ = 0;
  int32_t mark_byte_ = 0;
  bool finished_ = false;
  uint8_t result_ = 0;
  std::string failed_file_;
};

class BrimlokMusicSeq {
 public:
  BrimlokMusicSeq();
  BrimlokMusicSeq(const BrimlokMusicSeq&) = delete;
  BrimlokMusicSeq& operator=(const BrimlokMusicSeq&) = delete;

  // Stops, prepares an empty theme and loads name; false for an empty name or an unreadable file.
  bool Init(const char* name);
  // Stop, fresh pools, no sections or tracks, region -1, volume 1: a theme may be loaded.
  void Prepare();
  // Reads a theme file into the prepared theme (sound/music_theme.cpp). False when the file is
  // missing or its first line is not "[theme file]".
  bool LoadTheme(const char* name);
  void Start();
  void Stop();
  void Shutdown();
  void Frame(float frame_time);
  // Makes the first section of the region and kind pending; wait false cuts the old song.
  void StartSection(music_section_kind kind, bool wait);
  void StopSection();
  void SetVolume(float v);
  void Pause();
  void Resume();

  void SetRegister(int index, int16_t value);
  int16_t GetRegister(int index) const;
  void SetRegion(int16_t region) { region_ = region; }
  int16_t GetRegion() const { return region_; }
  const char* GetPlayingSong(int* play_count) const;
  int16_t GetPlayingRegion() const;
  music_event TakeEvent();

  bool Started() const { return started_; }
  bool ThemeLoaded() const { return theme_loaded_; }
  int Channel() const { return channel_; }
  bms_stream& Channel(int i) { return channels_[i & 1]; }
  const music_section* Current() const { return current_; }
  const music_section* Pending() const { return pending_; }
  const music_section* Playing() const { return playing_; }
  const std::vector<std::unique_ptr<music_section>>& Sections() const { return sections_; }
  struct track {
    std::string file, name;
  };
  const std::vector<track>& Tracks() const { return tracks_; }

  // One step of a section's script.
  void ExecScript(music_section* s);

 private:
  void AddEvent(uint8_t type, int32_t kind);
  void Play(music_section* s);
  void PlayStart(music_section* s);
  void BranchIfNotFinished(music_section* s, int16_t target);

  int16_t registers_[MUSIC_REGISTERS] = {};
  music_section* current_ = nullptr;
  music_section* pending_ = nullptr;
  music_section* playing_ = nullptr;
  bms_stream channels_[2];
  bool started_ = false;
  bool theme_loaded_ = false;
  int channel_ = 0;
  float volume_ = 1.0f;
  std::vector<track> tracks_;
  std::vector<std::unique_ptr<music_section>> sections_;
  int16_t region_ = -1;
  std::unique_ptr<music_instruction[]> instructions_;
  int instruction_fill_ = 0;
  std::unique_ptr<char[]> strings_;
  int string_fill_ = 0;
  music_event events_[4];
  int16_t event_read_ = 0, event_write_ = 0;
};

// The one sequencer.
extern BrimlokMusicSeq Music_seq;
