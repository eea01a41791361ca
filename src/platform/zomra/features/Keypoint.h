#pragma once
// One keypoint of an image: position and scale in pixels of the
// full-resolution image.

namespace zomra {

struct Keypoint
{
    float x = 0.0f;     // column
    float y = 0.0f;     // row
    float scale = 0.0f; // diameter of the described neighbourhood
};

} // namespace zomra
