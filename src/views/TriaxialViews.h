#pragma once

// Registers the triaxial tests with the experiment container: the automatic
// triaxial test (37) and the rock triaxial test (38). Called once from main.
void registerTriaxialViews();
