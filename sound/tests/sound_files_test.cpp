// The sound tables: WAV files accepted and refused (built as bytes and, independently, by sox),
// sample conversion to the two qualities, registration by name, the table operations and the move
// of the fixed sounds with every reference following.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/paging.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/process.h"

namespace {

using ks_test::OutputCapture;
using ks_test::WavChunk;
using ks_test::WavFormat;

// Writes WAV files from bytes, loads them into slots of the global sound file table and checks the
// stored samples, counts and log messages. A slot is taken first and then filled by the loader;
// when the loader refuses, the caller has to give the slot back, which load does. Later tests use
// the tables alone: registration by name, lookups, defaults and the remapping of fixed sounds.
// They work on the global SoundFiles and Sounds tables and their counters and rely on finding them
// empty at the start.
class SoundFilesTest : public ks_test::SoundTest {
 protected:
  // Loads the bytes' samples into a fresh entry; the entry, or -1 when refused.
  int load(const std::vector<uint8_t>& bytes, bool high_quality = true, float volume = 2.0f) {
    // The default volume of 2 cancels the halving in the loader's scaling (sample * volume * 0.5),
    // so tests can compare the stored samples with the ones they wrote.
    std::string path = write_wav("fixture.wav", bytes);
    int entry = TakeSoundFileSlot();
    if (!SoundLoadWaveFile(path.c_str(), volume, entry, high_quality, true)) {
      // Without this a refused file would keep its slot, and later slot numbers and
      // Num_sound_files would be off.
      FreeSoundFile(entry);
      return -1;
    }
    return entry;
  }
};

// The defaults are the one format that loads without a message, so a case states only what it
// changes.
std::vector<uint8_t> fmt_body(uint16_t tag = 1, uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16) {
  return ks_test::wav_format_body(WavFormat{tag, channels, rate, bits});
}

// ---- What the reader accepts and refuses ----

struct WavCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* message;  // expected in the log; null when the file is accepted
};

TEST_F(SoundFilesTest, AcceptsOnlyMono22kPcmOf8Or16Bits) {
  const std::vector<uint8_t> four = {1, 2, 3, 4};
  // A data chunk uses up the format before it: fmt, data, data is refused, while fmt, data, fmt,
  // data loads. The braces left empty in a chunk let its header state the true length.
  const std::vector<WavCase> cases = {
      {"16-bit mono", ks_test::wav_file({}, four), nullptr},
      {"8-bit mono", ks_test::wav_file({1, 1, 22050, 8}, four), "Sound file"},
      {"stereo", ks_test::wav_file({1, 2, 22050, 16}, four), "Invalid number of channels (2)"},
      {"44100 Hz", ks_test::wav_file({1, 1, 44100, 16}, four), "Invalid sample per second (44100)"},
      {"24-bit", ks_test::wav_file({1, 1, 22050, 24}, four), "Invalid bits per sample (24)"},
      {"u-law", ks_test::wav_file({7, 1, 22050, 8}, four), "is a type WAVE_FORMAT_MULAW wavefile"},
      {"unknown tag", ks_test::wav_file({0x55, 1, 22050, 16}, four), "is a type WAVE_FORMAT_UNKNOWN wavefile"},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "is not a RIFF format file"},
      {"not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "is not a WAVE file"},
      {"empty file", {}, "is not a RIFF format file"},
      {"two formats in a row",
       ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"fmt ", fmt_body(), {}}, {"data", four, {}}}),
       "Found 2 formats in a row"},
      {"data before format", ks_test::wav_riff({{"data", four, {}}, {"fmt ", fmt_body(), {}}}),
       "Format Chunk not defined before Data Chunk"},
      {"data chunk needs its own format",
       ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"data", four, {}}, {"data", four, {}}}),
       "Format Chunk not defined before Data Chunk"},
      {"zero-length chunk", ks_test::wav_riff({{"LIST", {}, {}}, {"fmt ", fmt_body(), {}}, {"data", four, {}}}),
       "has an invalid block length"},
      {"format only", ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"junk", four, {}}}),
       "Did not find data and/or format"},
      {"unknown chunks skipped", ks_test::wav_riff({{"LIST", four, {}}, {"fmt ", fmt_body(), {}}, {"data", four, {}}}),
       nullptr},
      {"format then data, twice",
       ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"data", four, {}}, {"fmt ", fmt_body(), {}}, {"data", four, {}}}),
       nullptr},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.what);
    OutputCapture log;
    int entry = load(c.bytes);
    std::string text = log.text();
    // The 8-bit file is the one row that is accepted and still logs something, so its text "Sound
    // file" stands for a load with a message; the other messages go with a refusal.
    if (c.message && std::strcmp(c.message, "Sound file") != 0) {
      EXPECT_EQ(entry, -1);
    } else {
      ASSERT_GE(entry, 0);
      // Four data bytes are four samples of 8 bits or two of 16, and the one accepted row with a
      // message is the 8-bit one. The file with two data chunks also gives 2: their samples do not
      // add up.
      EXPECT_EQ(SoundFiles[entry].file_samples, c.message ? 4 : 2);
      FreeSoundFile(entry);
    }
    if (c.message) {
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
}

TEST_F(SoundFilesTest, ChunkLengthsAreBoundedByTheFile) {
  // A data chunk claiming more than the file holds keeps what is there.
  std::vector<uint8_t> cut =
      ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"data", ks_test::wav_le16({100, 200, 300}), 4000}});
  // The header claims 4000 bytes where six are left, which makes three samples.
  int entry = load(cut);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(SoundFiles[entry].file_samples, 3);
  EXPECT_EQ(SoundFiles[entry].sample_16bit[2], 300);

  // A chunk length that would wrap a 32-bit position ends the walk instead of looping.
  std::vector<uint8_t> wrap =
      ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"data", {1, 0}, {}}, {"junk", {1, 2, 3, 4}, 0xFFFFFFF0u}});
  // Adding 0xFFFFFFF0 in 32 bits is the same as going back 16 bytes, which would lead the walk
  // into chunks it has already read. The sample loaded before the bad chunk is kept.
  entry = load(wrap);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(SoundFiles[entry].file_samples, 1);

  // A RIFF size beyond the file, and a format chunk cut short at the end of the file.
  std::vector<uint8_t> big = ks_test::wav_riff({{"fmt ", fmt_body(), {}}, {"data", {1, 0, 2, 0}, {}}}, 0x7FFFFFFF);
  EXPECT_GE(load(big), 0);
  std::vector<uint8_t> short_fmt = ks_test::wav_riff({{"fmt ", {1, 0, 1, 0, 0x22}, 16}});
  // The header promises 16 bytes of format and five are there, so channels, rate and bits cannot
  // all be read.
  EXPECT_EQ(load(short_fmt), -1);
}

TEST_F(SoundFilesTest, BuffersArePaddedToOneModuloFour) {
  // 8 samples of 8 bits: 9 in the buffer, the ninth silence (volume 2 keeps 8-bit values as they are).
  int entry = load(ks_test::wav_8bit({0, 10, 20, 30, 40, 50, 60, 70}), false);
  ASSERT_GE(entry, 0);
  // The padding counts in buffer_samples alone; file_samples stays at what the file held.
  EXPECT_EQ(SoundFiles[entry].file_samples, 8);
  EXPECT_EQ(SoundFiles[entry].buffer_samples, 9);
  EXPECT_EQ(SoundFiles[entry].sample_8bit[7], 70);
  // Silence is 128 in unsigned 8-bit samples, where the 16-bit padding below is 0.
  EXPECT_EQ(SoundFiles[entry].sample_8bit[8], 128);
  EXPECT_EQ(SoundFiles[entry].sample_16bit, nullptr);

  // 5 samples of 16 bits stay 5; 6 become 9 with zeros after them.
  entry = load(ks_test::wav_16bit({1, 2, 3, 4, 5}));
  ASSERT_GE(entry, 0);
  // 5 is already one more than a multiple of four, so nothing is added; 6 has to go up to 9.
  EXPECT_EQ(SoundFiles[entry].buffer_samples, 5);
  entry = load(ks_test::wav_16bit({1, 2, 3, 4, 5, 6}));
  ASSERT_GE(entry, 0);
  EXPECT_EQ(SoundFiles[entry].buffer_samples, 9);
  for (int i = 6; i < 9; i++) EXPECT_EQ(SoundFiles[entry].sample_16bit[i], 0);
}

TEST_F(SoundFilesTest, SamplesAreScaledIntoTheRequestedQuality) {
  struct Case {
    const char* what;
    bool sixteen_bit_file;
    bool high_quality;
    float volume;
    int in;
    int out;
  };
  // Worked rows: 255 at low quality and volume 1 gives 128 * 0.5 + 127 = 191, and 0 gives 63.5,
  // cut to 63. At volume 4 the same 255 would be 383 and is held at 255. For 16 bits to low
  // quality, 2560 at volume 1 is halved to 1280, and 34047 >> 8 is 132, just short of 133. With
  // -32768 at volume 2 the sum is -1, which has to end as 0 and not wrap to 255.
  const Case cases[] = {
      // 8-bit file, low quality: (b - 127) * 0.5 * volume + 127, truncated.
      {"8 low, volume 1", false, false, 1.0f, 255, 191},
      {"8 low, volume 1, silence", false, false, 1.0f, 128, 127},
      {"8 low, volume 1, bottom", false, false, 1.0f, 0, 63},
      {"8 low, volume 4 clamps", false, false, 4.0f, 255, 255},
      {"8 low, volume 4 clamps low", false, false, 4.0f, 0, 0},
      // 8-bit file, high quality: (b - 128) * 256 * volume * 0.5.
      {"8 high, volume 1", false, true, 1.0f, 255, 127 * 128},
      {"8 high, volume 1, bottom", false, true, 1.0f, 0, -16384},
      {"8 high, volume 3 clamps", false, true, 3.0f, 0, -32768},
      // 16-bit file, high quality: s * volume * 0.5, truncated towards zero.
      {"16 high, volume 1", true, true, 1.0f, -3, -1},
      {"16 high, volume 1.5", true, true, 1.5f, 1000, 750},
      {"16 high, volume 3 clamps", true, true, 3.0f, 30000, 32767},
      {"16 high, volume 3 clamps low", true, true, 3.0f, -30000, -32768},
      // 16-bit file, low quality: scaled, then (s + 32767) >> 8.
      {"16 low, volume 2", true, false, 2.0f, 0, 127},
      {"16 low, volume 2, top", true, false, 2.0f, 32767, 255},
      {"16 low, volume 2, bottom", true, false, 2.0f, -32767, 0},
      {"16 low, volume 2, -32768 stays at 0", true, false, 2.0f, -32768, 0},
      {"16 low, volume 1", true, false, 1.0f, 2560, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two samples: the walk needs ten bytes from a chunk's start to look at it.
    std::vector<uint8_t> bytes = c.sixteen_bit_file
                                     ? ks_test::wav_16bit({static_cast<int16_t>(c.in), static_cast<int16_t>(c.in)})
                                     : ks_test::wav_8bit({static_cast<uint8_t>(c.in), static_cast<uint8_t>(c.in)});
    int entry;
    {
      // An 8-bit file logs a message even when it loads, which would clutter the test output.
      OutputCapture quiet;
      entry = load(bytes, c.high_quality, c.volume);
    }
    ASSERT_GE(entry, 0);
    const sound_file_info& f = SoundFiles[entry];
    if (c.high_quality) {
      ASSERT_NE(f.sample_16bit, nullptr);
      // One of the two pointers is set, never both, and which one follows the requested quality
      // rather than the file's own width.
      EXPECT_EQ(f.sample_8bit, nullptr);
      EXPECT_EQ(f.sample_16bit[0], c.out);
    } else {
      ASSERT_NE(f.sample_8bit, nullptr);
      EXPECT_EQ(f.sample_16bit, nullptr);
      EXPECT_EQ(f.sample_8bit[0], c.out);
    }
    FreeSoundFile(entry);
  }
}

TEST_F(SoundFilesTest, ReadingSamplesCountsThePagedInBytes) {
  std::vector<uint8_t> bytes = ks_test::wav_16bit({1, 2});
  Paged_in_bytes = 0;
  Paged_in_count = 0;
  int entry = load(bytes);
  ASSERT_GE(entry, 0);
  // The whole file counts, headers included, not just the four bytes of samples.
  EXPECT_EQ(Paged_in_bytes, static_cast<int>(bytes.size()));
  EXPECT_EQ(Paged_in_count, 1);
}

// ---- The same checks on files made by sox ----

TEST_F(SoundFilesTest, FilesMadeBySoxAreAcceptedOrRefused) {
  // 16 raw signed samples that sox turns into WAV files of several kinds.
  std::vector<int16_t> samples;
  // Values from -8000 to 7000, both signs and far from the limits, so that no clamping hides a
  // wrong conversion.
  for (int i = 0; i < 16; i++) samples.push_back(static_cast<int16_t>(i * 1000 - 8000));
  std::string raw = dir_.write("source.raw", ks_test::wav_le16(samples));
  struct Case {
    const char* what;
    std::vector<std::string> output_options;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"16-bit mono 22050", {"-r", "22050", "-c", "1", "-b", "16", "-e", "signed-integer"}, nullptr},
      {"8-bit mono 22050", {"-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, nullptr},
      {"stereo", {"-r", "22050", "-c", "2", "-b", "16", "-e", "signed-integer"}, "Invalid number of channels (2)"},
      {"44100 Hz", {"-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer"}, "Invalid sample per second (44100)"},
      {"u-law", {"-r", "22050", "-c", "1", "-b", "8", "-e", "u-law"}, "WAVE_FORMAT_MULAW"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir_.file("sox" + std::to_string(n++) + ".wav");
    // The raw input has no header, so its rate, encoding, width and channels are given before its
    // name; the options after it describe the output. -D turns off sox's dither, without which the
    // samples could differ from the source by small random steps.
    std::vector<std::string> args = {"-D", "-t", "raw", "-r", "22050", "-e", "signed-integer",
                                     "-b", "16", "-c",  "1",  raw};
    args.insert(args.end(), c.output_options.begin(), c.output_options.end());
    args.push_back(out);
    ks_test::ProcessResult r = ks_test::run_process("/usr/bin/sox", args);
    // Sox has to be installed at this path: the test fails without it rather than being skipped.
    ASSERT_EQ(r.exit_code, 0) << r.err;

    OutputCapture log;
    // The slot is taken by the test itself, as the file already exists and load would write its
    // own. It is therefore freed at the end of the loop for refused files too.
    int entry = TakeSoundFileSlot();
    bool ok = SoundLoadWaveFile(out.c_str(), 2.0f, entry, true, true);
    std::string text = log.text();
    if (c.message) {
      EXPECT_FALSE(ok);
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    } else {
      ASSERT_TRUE(ok) << text;
      // Rate and channel count match the input in the accepted cases, so sox neither adds nor
      // drops samples.
      EXPECT_EQ(SoundFiles[entry].file_samples, 16);
      // True when the case's name starts with "16", which selects the file that must come back
      // sample for sample.
      if (std::string(c.what).rfind("16", 0) == 0) {
        for (int i = 0; i < 16; i++) EXPECT_EQ(SoundFiles[entry].sample_16bit[i], samples[i]) << i;
      } else {
        // 8 bits keep the top byte: within one step of 256.
        for (int i = 0; i < 16; i++) EXPECT_NEAR(SoundFiles[entry].sample_16bit[i], samples[i], 256) << i;
      }
    }
    FreeSoundFile(entry);
  }
}

// ---- Registration by name ----

TEST_F(SoundFilesTest, LoadSoundFileRegistersEachFileOnce) {
  std::string path = write_wav("Boom.WAV", ks_test::wav_16bit({1, 2, 3}));
  int a = LoadSoundFile(path.c_str(), 1.0f);
  ASSERT_GE(a, 0);
  // The extension is put in lower case, the base name keeps its letters.
  EXPECT_STREQ(SoundFiles[a].name, "Boom.wav");
  // Registration reads no samples.
  EXPECT_EQ(SoundFiles[a].sample_16bit, nullptr);
  EXPECT_EQ(SoundFiles[a].sample_8bit, nullptr);
  // The bare name in other letters shares the entry without opening any file.
  EXPECT_EQ(LoadSoundFile("boom.wav", 0.5f), a);
  // The directory does not exist; the base name alone decides, with a backslash taken as a
  // separator and case ignored.
  EXPECT_EQ(LoadSoundFile("some\\dir\\BOOM.wav", 0.5f), a);
  EXPECT_EQ(Num_sound_files, 1);
}

TEST_F(SoundFilesTest, LoadSoundFileRefusals) {
  struct Case {
    const char* name;
    const char* message;
  };
  // The checks come in this order: a name without an extension, an extension that is not wav, and
  // a file that cannot be opened.
  const Case cases[] = {
      {"wav", "SOUND LOADER: wav does not have a 3 character extension."},
      {"song.mp3", "SOUND LOADER: mp3 in not a supported file type."},
      {"missing.wav", "SOUND LOADER: Error loading missing.wav."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputCapture log;
    EXPECT_EQ(LoadSoundFile(c.name, 1.0f), -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos);
    // The refusal leaves neither a used slot nor a name that a later lookup could find.
    EXPECT_EQ(Num_sound_files, 0);
    EXPECT_EQ(FindSoundFile(c.name), -1);
  }
}

TEST_F(SoundFilesTest, FullTableIsAnError) {
  // Slots are handed out from 0 upwards, lowest first, until the table is full.
  for (int i = 0; i < MAX_SOUND_FILES; i++) ASSERT_EQ(TakeSoundFileSlot(), i);
  EXPECT_EQ(TakeSoundFileSlot(), -1);
  OutputCapture log;
  // There is no x.wav either, yet the message is about slots: a full table is reported before a
  // missing file.
  EXPECT_EQ(LoadSoundFile("x.wav", 1.0f), -1);
  EXPECT_NE(log.text().find("No free sound file slots are available."), std::string::npos);
}

TEST_F(SoundFilesTest, MakeSoundFileNameKeepsThirtyCharactersOfTheBaseName) {
  char out[SOUND_NAME_LEN];
  // Both kinds of slash end a directory, also when mixed in one path.
  MakeSoundFileName("C:\\data\\sounds/Explosion.WAV", out);
  EXPECT_STREQ(out, "Explosion.wav");
  // The base name has 36 characters: 26 letters and the digits 0 to 3 make the 30 that are kept,
  // and the extension is added after the cut.
  MakeSoundFileName("abcdefghijklmnopqrstuvwxyz0123456789.wav", out);
  EXPECT_STREQ(out, "abcdefghijklmnopqrstuvwxyz0123.wav");
  MakeSoundFileName("noextension", out);
  EXPECT_STREQ(out, "noextension.wav");
}

TEST_F(SoundFilesTest, FreeSoundDataKeepsTheEntryRegistered) {
  int entry = load(ks_test::wav_16bit({5, 6}));
  ASSERT_GE(entry, 0);
  // Drops the samples but leaves the entry in use, so its index stays valid; FreeSoundFile then
  // clears the entry and its name and lowers the count.
  FreeSoundData(entry);
  EXPECT_EQ(SoundFiles[entry].used, 1);
  EXPECT_EQ(SoundFiles[entry].sample_16bit, nullptr);
  FreeSoundFile(entry);
  EXPECT_EQ(SoundFiles[entry].used, 0);
  EXPECT_STREQ(SoundFiles[entry].name, "");
  EXPECT_EQ(Num_sound_files, 0);
}

// ---- Table operations ----

TEST_F(SoundFilesTest, NewSoundsGetTheDefaultsFromEntryOne) {
  int s = TakeSoundSlot();
  // Entry 0 is free as well but is not given out, so the first new sound is 1.
  ASSERT_EQ(s, 1);
  const sound_info& i = Sounds[s];
  EXPECT_EQ(i.used, 1);
  EXPECT_EQ(i.sample_index, 0);
  EXPECT_EQ(i.flags, 0x80);
  EXPECT_EQ(i.max_distance, 256.0f);
  EXPECT_EQ(i.min_distance, 10.0f);
  EXPECT_EQ(i.inner_cone_angle, 360);
  EXPECT_EQ(i.outer_cone_angle, 360);
  EXPECT_EQ(i.outer_cone_volume, 1.0f);
  EXPECT_EQ(i.import_volume, 1.0f);
  EXPECT_EQ(Num_sounds, 1);
  ReleaseSound(s);
  EXPECT_EQ(Sounds[s].used, 0);
  EXPECT_EQ(Num_sounds, 0);
}

TEST_F(SoundFilesTest, FindSoundNameIgnoresCaseAndTakesTheLowest) {
  // Slots are taken in rising order, so a is the lower index and has to win while both names
  // match. Once a is released the search passes it over and finds b.
  int a = TakeSoundSlot(), b = TakeSoundSlot();
  std::strcpy(Sounds[a].name, "Laser");
  std::strcpy(Sounds[b].name, "LASER");
  EXPECT_EQ(FindSoundName("laser"), a);
  ReleaseSound(a);
  EXPECT_EQ(FindSoundName("laser"), b);
  EXPECT_EQ(FindSoundName("other"), -1);
  EXPECT_EQ(FindSoundName(nullptr), -1);
}

TEST_F(SoundFilesTest, NextAndPreviousWrapAround) {
  EXPECT_EQ(NextUsedSound(5), -1);
  EXPECT_EQ(PrevUsedSound(5), -1);
  Sounds[5].used = 1;
  // A lone used entry is its own neighbour in both directions: the search goes all the way round
  // and comes back to its start.
  EXPECT_EQ(NextUsedSound(5), 5);
  EXPECT_EQ(PrevUsedSound(5), 5);
  Sounds[998].used = 1;
  Sounds[2].used = 1;
  // With 2, 5 and 998 in use, the next after 5 is 998 and the next after that wraps to 2;
  // backwards the order is turned round.
  EXPECT_EQ(NextUsedSound(5), 998);
  EXPECT_EQ(NextUsedSound(998), 2);
  EXPECT_EQ(PrevUsedSound(5), 2);
  EXPECT_EQ(PrevUsedSound(2), 998);
  // A start just outside the table is allowed: -1 finds the first used entry and MAX_SOUNDS the
  // last.
  EXPECT_EQ(NextUsedSound(-1), 2);
  EXPECT_EQ(PrevUsedSound(MAX_SOUNDS), 998);
  SoundFiles[3].used = 1;
  EXPECT_EQ(NextUsedSoundFile(7), 3);
  EXPECT_EQ(PrevUsedSoundFile(3), 3);
}

// ---- Fixed sounds ----

// A stand-in for a table that refers to sounds: every remap hook call rewrites it.
std::vector<int> Table_refs;
// A hook receives two indexes and nothing else, so the table it rewrites has to be a global. It
// changes every entry equal to the old index, whichever sound that entry first meant, so the order
// of the calls matters when two sounds trade places.
void remap_test_table(int old_index, int new_index) {
  for (int& r : Table_refs)
    if (r == old_index) r = new_index;
}

TEST_F(SoundFilesTest, RemapFixedSoundsMovesSoundsAndTheirReferences) {
  // "Refuel" (fixed slot 1) sits at 7; slot 1 is taken by "Laser"; "Default" is already at 0;
  // "Tear01" (fixed slot 6) sits at 20 while slot 6 is free.
  for (int i = 0; i < 30; i++) Sounds[i].used = 0;
  auto put = [](int at, const char* name) {
    Sounds[at] = sound_info{};
    Sounds[at].used = 1;
    std::strcpy(Sounds[at].name, name);
    // Holds the old slot number, so after the move it shows that the whole record travelled and
    // not just the name.
    Sounds[at].loop_end = at;  // marks the record
  };
  put(0, "Default");
  put(1, "Laser");
  // In lower case on purpose: the fixed name is matched without regard to case, and the entry
  // keeps its own spelling.
  put(7, "refuel");
  put(20, "Tear01");
  Table_refs = {1, 7, 20, 0, 3};
  SetSoundRemapHook(SOUND_REMAP_DOORS, remap_test_table);

  RemapFixedSounds();

  EXPECT_STREQ(Sounds[0].name, "Default");
  EXPECT_STREQ(Sounds[1].name, "refuel");
  EXPECT_EQ(Sounds[1].loop_end, 7);
  // Slot 1 was taken, so its sound goes to the place the fixed one came from. Slot 6 was free, so
  // "Tear01" is moved there and 20 is left unused.
  EXPECT_STREQ(Sounds[7].name, "Laser");
  EXPECT_EQ(Sounds[7].loop_end, 1);
  EXPECT_STREQ(Sounds[6].name, "Tear01");
  EXPECT_EQ(Sounds[6].used, 1);
  EXPECT_EQ(Sounds[20].used, 0);
  // Every reference followed its sound; a reference to no moved sound stayed.
  EXPECT_EQ(Table_refs, (std::vector<int>{7, 1, 6, 0, 3}));
}

TEST_F(SoundFilesTest, RemapHooksReachEveryTable) {
  // Static because the hooks are lambdas without captures, which can reach only such variables.
  // The counts would outlive a repeated run of the test, hence the memset.
  static int calls[NUM_SOUND_REMAP_TABLES];
  std::memset(calls, 0, sizeof calls);
  SetSoundRemapHook(SOUND_REMAP_WEAPONS, [](int, int) { calls[0]++; });
  SetSoundRemapHook(SOUND_REMAP_TEXTURES, [](int, int) { calls[4]++; });
  // One past the last table: the call must store nothing, and calls[1] would show it if this hook
  // were run.
  SetSoundRemapHook(NUM_SOUND_REMAP_TABLES, [](int, int) { calls[1]++; });  // ignored
  RemapSoundIndex(3, 4);
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[4], 1);
  EXPECT_EQ(calls[1], 0);
  // A null hook takes the table out again, so the second remap leaves its count at 1.
  SetSoundRemapHook(SOUND_REMAP_WEAPONS, nullptr);
  RemapSoundIndex(3, 4);
  EXPECT_EQ(calls[0], 1);
}

}  // namespace
