#pragma once

// Registers the compression tests with the experiment container: static (17)
// and kinematic (18), which come back only from a restore file, and the
// relaxation test (19), which the test-type menu also offers, and the double
// compression of thawed (20) and frozen (21) soils on two frames. Called once
// from main.
void registerCompressionViews();
