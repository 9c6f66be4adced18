// State codes that file readers put in the error source they return when a file cannot be read.
// 0 and 1 are the stream layer's "usable" and "shared error source"; the open-any-file dispatcher
// words the rest.
#pragma once

enum : unsigned char {
    kSoundFileStateCorrupt = 3,        // not of the expected kind: bad header, no data, zero rate or channels
    kSoundFileStateCannotOpen = 4,     // missing or no read access
    kSoundFileStateUnsupported = 5,    // the coding inside the container is not supported
    kSoundFileStateEncrypted = 6,      // encrypted dictation file
    kSoundFileStateRefused = 7,        // a coding that is recognised and deliberately refused
    kSoundFileStateTooManyBlocks = 8,  // a VOC file of more than 49 blocks
};

// Sample rate of the error source a failed open returns (one channel, maximum amplitude 16).
constexpr int kSoundFileErrorRate = 11025;
