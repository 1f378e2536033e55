// The streamed-audio player as far as the high-level sound system drives it: handing it the
// low-level system, its per-frame step, pausing and resuming the listed streams, the one-shot
// stream file and its master volume. Until the player is built these do nothing but keep the
// master factor; tests record the calls through AudioStreamInstallTestCalls.
#pragma once

class llsSystem;

class AudioStream {
 public:
  // Records the low-level system the streams play through and empties the list of active streams.
  static void InitSystem(llsSystem* lls);
  // Closes every listed stream and forgets the low-level system.
  static void Shutdown();
  // The per-frame step over the active streams.
  static void Frame();
  // Pauses every listed stream that plays.
  static void PauseAll();
  // Resumes every listed stream that is paused.
  static void ResumeAll();
};

// Plays a stream file once on the shared one-shot stream at a volume (0..1, times the master
// factor); the stream's active slot (0..3), or -1 when it was not started. Until the player is
// built no stream starts: -1.
int PlayStreamFile(const char* name, float volume);
// The low-level sound handle of the stream in an active slot; -1 for a negative or empty slot
// (until the player is built every slot is empty).
int GetStreamFileSoundHandle(int slot);
// Sets the master factor of the one-shot stream's volume (1 at start).
void SetStreamFileMasterVolume(float factor);
// The master factor.
float GetStreamFileMasterVolume();

// The calls above as a record, for tests.
struct audio_stream_calls {
  void (*init_system)(llsSystem* lls);
  void (*shutdown)();
  void (*frame)();
  void (*pause_all)();
  void (*resume_all)();
  // The one-shot stream file: what PlayStreamFile and GetStreamFileSoundHandle answer.
  int (*play_file)(const char* name, float volume);
  int (*file_sound_handle)(int slot);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void AudioStreamInstallTestCalls(const audio_stream_calls* calls);
