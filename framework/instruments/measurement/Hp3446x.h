// The driver of the 34461A, 34465A and 34470A multimeters: the 34401A driver with a
// screen image.
//
//     const std::string bmp = dmm.GetScreenImage();  // "" and GetScreenImageError() on failure
#pragma once

#include "framework/instruments/measurement/Hp34401.h"

#include <string>

namespace Vyr {

class Hp3446x : public Hp34401
{
public:
    /// Stops the session's VISA events first, as the 34401A driver does.
    ~Hp3446x() override;

    /// The screen as BMP file bytes: the block reply of ":HCOPy:SDUMp:DATA?" cut to its
    /// declared length. A reply that is not a whole block gives "" and its reason.
    std::string GetScreenImage() override;
    /// Why the last screen image is empty; "" after one that came whole.
    std::string GetScreenImageError() const { return screenImageError; }

private:
    std::string screenImageError;
};

} // namespace Vyr
