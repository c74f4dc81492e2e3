#pragma once

namespace veltro {

// Every menu picker (`QComboBox`) gives assistive technology its label as its name (its accessible
// name, else the text of the label it is the buddy of) and its current choice as its value, rather
// than the choice as its name. Installed once for the application.
void nameComboBoxesByTheirLabel();

}  // namespace veltro
