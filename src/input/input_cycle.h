// What one poll cycle of input yields, the meeting point of the input devices and the menu loop.
#pragma once

struct InputCycle {
    int encoder_steps = 0;        // signed sum of the encoder turns read in the cycle
    bool encoder_pushed = false;  // the encoder was pushed
    bool power_pressed = false;   // a power-button press passed the 0.4 s rule
};
