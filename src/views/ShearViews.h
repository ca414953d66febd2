#pragma once

// Registers the direct-shear tests with the experiment container: static (65)
// and kinematic (66) of the first sequencer variant, and the same of the
// second (67, 68). Called once from main.
void registerShearViews();
