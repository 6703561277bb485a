// The program's spine: one straight sequence from the start to the launch.
#pragma once

void runMainSequence();
void showStartupMessage();
