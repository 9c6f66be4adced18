// Real-time priority for the audio threads of a desktop user: where the real-time and nice limits
// let the process raise nothing itself, threads ask RealtimeKit on the system bus, and go on at
// the best nice level the system grants when it does not answer or refuses.
#pragma once

// Makes LThread ask RealtimeKit (once, at start-up, before audio threads start). The first refusal
// of each kind is logged once.
void LThreadUseRealtimeKit();

// Gives the calling thread (one that carries live audio and was not started as an LThread, such
// as a sound server library's delivery thread) real-time scheduling when the system allows it,
// through RealtimeKit when that is set up, else the most favourable nice level it may take.
// Answers whether it is real-time now.
bool LRaiseCallingAudioThread();
