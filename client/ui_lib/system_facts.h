#pragma once

#include <string_view>

// What decides that a page should not animate: a remote session, a small
// screen, a slow processor.
struct AnimationFacts {
  bool remote_session = false;
  int screen_height = 0;   // pixels
  int processor_mhz = -1;  // -1 when unknown
};

// A remote session, a screen below 701 pixels, or a processor of 1 to 600 MHz.
bool AnimationsDisabled(const AnimationFacts& facts);
AnimationFacts CurrentAnimationFacts();

// The first "cpu MHz" of /proc/cpuinfo text; -1 without one.
int ProcessorMhzFromCpuInfo(std::string_view cpuinfo);
// Read once per process.
int ProcessorMhz();
