// Inside frame generation only: rotation helpers shared by the camera
// estimate and the warps.
#pragma once
#include "platform/types.h"

// Row-major rotation matrix of the unit quaternion q = (w, x, y, z).
void framegen_quat_matrix(const double q[4], double m[9]);
// The rotation a fraction f of the way from the identity to q (the partial
// quaternion on q's own axis; the identity when q hardly turns).
void framegen_quat_partial(const double q[4], double f, double out[4]);
// Rotation angle of q in radians, 0..pi.
double framegen_quat_angle(const double q[4]);
