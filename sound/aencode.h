// The audio compressor: 16-bit PCM into the block-compressed format that sound/adecode.h reads.
// A tree of two-band analysis filters splits the signal into subband columns; each block gets one
// quantisation step chosen by a bit budget and each column the cheapest code the decoder knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses the raw little-endian 16-bit samples of input_name (interleaved when stereo) into
// output_name, written crash-safe: a failure leaves no partial file. unused is not read. rows
// (samples per subband, default 16), rate (default 22050) and channels (default 1) are optional;
// values outside their ranges are logged and used as given. True when a non-empty output was
// written; false for an input without a whole sample, or when a file cannot be read or written.
bool aenc_Compress(const char* input_name, const char* output_name, const char* unused, const int32_t* rows = nullptr,
                   const int32_t* rate = nullptr, const int32_t* channels = nullptr);

// The compression itself, in memory: the compressed stream of count samples (volume scaled by
// 0.97). rows 0 means the default (16 rows, 7 levels).
std::vector<uint8_t> aenc_CompressSamples(const int16_t* samples, size_t count, int channels, int rate, int rows);
