#pragma once
// Helpers for the tests of every library.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <QString>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace velkad::test {

// The seed given to every random generator before each test.
constexpr std::uint32_t kTestSeed = 20261217u;

// A generator reseeded with kTestSeed before each test. std::rand (and so
// Eigen's Random()) is reseeded at the same moment.
std::mt19937& rng();

// A fresh, empty directory for the running test, removed after it.
// The same path is returned for every call within one test.
QString tempDir();
// tempDir() + "/" + name.
QString tempPath(const QString& name);

// The bytes of a file; a file that cannot be read fails the test and gives
// an empty array.
QByteArray fileBytes(const QString& path);
// The text of a UTF-8 file; like fileBytes() for a file that cannot be read.
QString fileText(const QString& path);
// The bytes of a file, or "<missing>" when it cannot be read: for checking
// that a file that may be absent is left as it was.
QByteArray fileBytesOrMissing(const QString& path);
// Writes (replaces) a file with the bytes, creating its directory first, and
// returns its path; a failed write fails the test.
QString putFile(const QString& path, const QByteArray& bytes);
// putFile() with the text in UTF-8.
QString putText(const QString& path, const QString& text);

// The shared development photographs (the "data" folder beside the project),
// or an empty string when absent. VELKAD_SHARED_DATA overrides the location.
QString sharedDataDir();

} // namespace velkad::test

// Skips the current test cleanly when the shared photographs are absent.
#define VELKAD_REQUIRE_SHARED_DATA()                                             \
    do {                                                                         \
        if (::velkad::test::sharedDataDir().isEmpty())                          \
            GTEST_SKIP() << "shared development data not present";              \
    } while (0)

namespace velkad::test {

// Matches an Eigen vector or matrix whose every element lies within tol of
// expected (same shape required).
MATCHER_P2(EigenNear, expected, tol,
           std::string(negation ? "is not" : "is") + " within " + ::testing::PrintToString(tol) +
               " of the expected matrix")
{
    const auto& e = expected;
    if (arg.rows() != e.rows() || arg.cols() != e.cols()) {
        *result_listener << "shape " << arg.rows() << "x" << arg.cols() << " vs " << e.rows() << "x"
                         << e.cols();
        return false;
    }
    const double diff = (arg.template cast<double>() - e.template cast<double>()).cwiseAbs().maxCoeff();
    if (!(diff <= tol)) {
        std::ostringstream s;
        s << "largest difference " << diff << "\nactual:\n" << arg << "\nexpected:\n" << e;
        *result_listener << s.str();
        return false;
    }
    return true;
}

// The angle in radians of the rotation taking a to b (3x3 rotation matrices).
double rotationAngleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b);

// Matches a 3x3 rotation matrix within tolRad radians of expected.
MATCHER_P2(RotationNear, expected, tolRad,
           std::string(negation ? "is not" : "is") + " a rotation within " +
               ::testing::PrintToString(tolRad) + " rad of the expected one")
{
    const double angle = ::velkad::test::rotationAngleBetween(Eigen::Matrix3d(arg), Eigen::Matrix3d(expected));
    if (!(angle <= tolRad)) {
        *result_listener << "rotation differs by " << angle << " rad";
        return false;
    }
    return true;
}

} // namespace velkad::test
