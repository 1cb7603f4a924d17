#pragma once
// The inner loop of the solver's border scores, built for the processor it
// runs on.
#include <cstddef>

namespace tilora::solve {

// A border's model of its own gradient across the border: the mean change
// per channel from the pixel inside to the border pixel, and the inverse of
// the covariance of those changes (xx, yy, zz, xy, xz, yz).
struct TGradientModel {
    float Mean[3];
    float Inverse[6];
};

// How badly border b continues border a (Gallagher's Mahalanobis gradient
// compatibility, both ways): the change from each border pixel of a to the
// pixel of b it meets, measured against a's model of its gradient, plus the
// change back against b's. `a` and `b` hold n pixels as three planes
// (red, green, blue), `stride` floats apart.
float BorderCost(const float* a, const TGradientModel& ma, const float* b, const TGradientModel& mb, size_t n,
                 size_t stride);

} // namespace tilora::solve
