#pragma once
// The main thread's loop while the window exists.

// Pumps messages and draws frames until WM_QUIT. While a scan or its overlay is on
// screen every frame is presented, at vertical blank plus 50 ms. Otherwise a frame
// is presented only when it differs from the one on screen, the window asked to be
// drawn again or was shown less than 2 s ago, and then the next comes 120 ms later;
// once a frame comes out the same, the loop waits for a message or a wake, at most
// 1 s (not while the overlay still fades or a step of the quarantine screen runs).
// Hidden, it draws nothing and wakes once per second or per message.
void FrameLoop();

// True when the frame may use idle pacing: no scan and the overlay has faded out.
bool FrameIsIdle();

// The shutdown sequence after WM_QUIT; returns the exit code 0.
int ShutdownAfterQuit();
