#pragma once

#include <QString>

// The compiled-in resources: the style sheet ":/styles/green.qss", the icons
// under ":/icons/" and the pictures under ":/images/". They live in a static
// library, so they must be registered once before use.
namespace Resources {

void init(); // safe to call more than once

// The compiled-in style sheet as text (UTF-8); empty when it cannot be read.
QString styleSheet();

} // namespace Resources
