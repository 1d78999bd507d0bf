/*
 * Checks the particle-and-fluid visual TFluid and its velocity grid TFluidField. TFluid takes a
 * seed and a millisecond clock, and each frame its spectrum goes through process before Render
 * draws the particles into a pixel buffer. Loud input widens the ring where particles are reborn,
 * and beats from the detector's band likelihoods, applied by ApplyBeat, push the fluid and
 * recolour particles. The grid has 120 × 80 cells stored with a one-cell border, 122 values to a
 * row, so cell (i, j) sits at index (j + 1) × 122 + i + 1. Equal seeds, clocks and inputs must
 * give identical frames.
 */
#include "visuals/UFluid.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The ring centre the tests measure from, the middle of the 120 × 80 grid.
constexpr float kCentreX = 60.0F;
constexpr float kCentreY = 40.0F;

// A clock frozen at one time, so no result depends on when the test runs.
std::function<std::int64_t()> FixedClock(std::int64_t ms = 0) {
    return [ms] { return ms; };
}

std::vector<float> Spectrum(float everywhere = 0.0F) {
    return std::vector<float>(TFluid::kSpectrumBins, everywhere);
}

// Distance from the ring centre in grid units.
float RingDistance(const TParticle& particle) {
    return std::hypot(particle.x - kCentreX, particle.y - kCentreY);
}

// Quiet frames, then beats of changing strength in changing bands.
void Drive(TFluid& fluid, TPixelBuffer& frame, int frames) {
    for (int i = 0; i < frames; ++i) {
        // A faint floor instead of zeros, so the quiet frames still carry some input.
        auto spectrum = Spectrum(0.001F);
        if (i >= 10 && i % 3 == 0) {
            for (std::size_t k = 0; k < 102; ++k) {
                // Example: frame 12 lifts bins 204..305, block 12 % 10 = 2, to 0.05, since 12 % 4
                // = 0.
                spectrum[static_cast<std::size_t>(i % 10) * 102 + k] = 0.05F * (i % 4 + 1);
            }
        }
        fluid.process(spectrum);
        fluid.Render(frame);
    }
}

TEST(Fluid, SameSeedAndInputGiveTheSameFrames) {
    TFluid first(42, FixedClock(1234));
    TFluid second(42, FixedClock(1234));
    // Same clock but a different seed, so its frames must differ.
    TFluid other(43, FixedClock(1234));
    TPixelBuffer a(160, 90);
    TPixelBuffer b(160, 90);
    TPixelBuffer c(160, 90);
    Drive(first, a, 25);
    Drive(second, b, 25);
    Drive(other, c, 25);
    EXPECT_EQ(a.Pixels, b.Pixels);
    EXPECT_EQ(first.Field().u, second.Field().u);
    EXPECT_NE(a.Pixels, c.Pixels);
    // The beats did move the fluid.
    EXPECT_TRUE(std::any_of(first.Field().u.begin(), first.Field().u.end(),
                            [](float value) { return value != 0.0F; }));
}

TEST(Fluid, SilenceLeavesTheFieldStillAndRebirthsOnTheSmallRing) {
    TFluid fluid(7, FixedClock());
    TPixelBuffer frame(120, 80);
    for (int i = 0; i < 15; ++i) {
        fluid.process(Spectrum());
        fluid.Render(frame);
    }
    // With nothing but silence the ring keeps its smallest radius, 8.
    EXPECT_EQ(fluid.Radius(), 8.0F);
    for (const float value : fluid.Field().u) {
        ASSERT_EQ(value, 0.0F);
    }
    int reborn = 0;
    for (const TParticle& particle : fluid.Particles()) {
        // A life equal to Lifetime() marks a particle reborn this frame, and each one must lie
        // between 8 and 9 from the centre.
        if (particle.life == fluid.Lifetime()) {
            ++reborn;
            ASSERT_GE(RingDistance(particle), 8.0F - 1e-3F);
            ASSERT_LT(RingDistance(particle), 9.0F);
        }
    }
    // At least one rebirth happened, so the loop above checked something.
    EXPECT_GT(reborn, 0);
}

TEST(Fluid, LoudBeatWidensTheRebirthRingForThatFrame) {
    TFluid fluid(7, FixedClock());
    TPixelBuffer frame(120, 80);
    for (int i = 0; i < 10; ++i) {
        fluid.process(Spectrum());
        fluid.Render(frame);
    }
    // A spectrum at 0.5 everywhere is loud enough to widen the ring to 15, for this frame only.
    fluid.process(Spectrum(0.5F));
    fluid.Render(frame);
    EXPECT_EQ(fluid.Radius(), 15.0F);
    for (const TParticle& particle : fluid.Particles()) {
        if (particle.life == fluid.Lifetime()) {
            ASSERT_GE(RingDistance(particle), 15.0F - 1e-3F);
        }
    }
    fluid.process(Spectrum());
    fluid.Render(frame);
    EXPECT_EQ(fluid.Radius(), 8.0F);
}

TEST(Fluid, BandPushesAboveOnePointTwoAndRenewsItsHueAboveOnePointFive) {
    struct TCase {
        float Likelihood;
        bool Pushes;
        bool Renews;
    };
    const TCase cases[] = {{1.1F, false, false}, {1.3F, true, false}, {1.6F, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Likelihood);
        TFluid fluid(3, FixedClock()); // phase 0
        // Only band 3 is set: 1.1 does nothing, 1.3 pushes, and 1.6 also renews particles.
        fluid.Detector().bandLikelihood[3] = c.Likelihood;
        std::vector<std::int32_t> lives;
        for (const TParticle& particle : fluid.Particles()) {
            lives.push_back(particle.life);
        }
        fluid.ApplyBeat();

        // Band 3 sits at angle 0.6π on the radius-8 ring: cell (57, 47), stored at (58, 48).
        const float pushed = fluid.Field().u[48 * 122 + 58];
        // For 1.3 the push is cos(0.6π) × min(2.6, 4), about −0.80, and the 4 caps stronger beats.
        const float expected = std::cos(0.6F * 3.14159265F) * std::min(2.0F * c.Likelihood, 4.0F);
        EXPECT_NEAR(pushed, c.Pushes ? expected : 0.0F, 1e-4F);

        int renewed = 0;
        for (std::size_t i = 0; i < lives.size(); ++i) {
            const TParticle& particle = fluid.Particles()[i];
            // A changed life marks a renewed particle, which must take band 3's hue near 0.3 and a
            // life of at least 86.
            if (particle.life != lives[i]) {
                ++renewed;
                ASSERT_GT(particle.hue, 0.29F);
                ASSERT_LT(particle.hue, 0.31F);
                ASSERT_GE(particle.life, 86);
            }
        }
        // About half of the 600 particles of that hue.
        EXPECT_EQ(renewed > 200, c.Renews) << renewed;
    }
}

TEST(Fluid, ParticleLeavingTheGridOrItsLifeIsRebornTheSameFrame) {
    struct TCase {
        const char* Name;
        float X;
        float Y;
        std::int32_t Life;
    };
    // Each case puts particle 1000 where a single frame must rebirth it: off either side, on the
    // bottom edge, at its last frame of life, or at NaN.
    const TCase cases[] = {
        {"right of the grid", 130.0F, 40.0F, 50},
        {"below the last row", 60.0F, 79.9F, 50}, // the jitter cannot bring it back
        {"left of the grid", -5.0F, 40.0F, 50},
        {"last frame of life", 60.0F, 40.0F, 1},
        {"not a number", std::nanf(""), 40.0F, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFluid fluid(5, FixedClock());
        TParticle& particle = fluid.Particles()[1000];
        particle.x = c.X;
        particle.y = c.Y;
        particle.life = c.Life;
        TPixelBuffer frame(120, 80);
        fluid.process(Spectrum());
        fluid.Render(frame);
        // Reborn within the same frame, with a full life and a place on the ring.
        EXPECT_EQ(particle.life, fluid.Lifetime());
        EXPECT_GE(RingDistance(particle), 8.0F - 1e-3F);
        EXPECT_LT(RingDistance(particle), 9.0F);
    }
}

TEST(Fluid, NewbornParticlesAreBrightAndEveryPixelOpaque) {
    TFluid fluid(9, FixedClock());
    // All particles newborn: saturation and value 1, so hue 0 is pure blue.
    for (TParticle& particle : fluid.Particles()) {
        particle.life = fluid.Lifetime() + 1;
    }
    TPixelBuffer frame(736, 254);
    fluid.process(Spectrum());
    fluid.Render(frame);
    for (const std::uint32_t pixel : frame.Pixels) {
        // The top byte is alpha, so every pixel must be fully opaque.
        ASSERT_EQ(pixel >> 24U, 0xFFU);
    }
    const TParticle& first = fluid.Particles()[0];
    // Grid coordinates scale to the frame by 736 / 120 across and 254 / 80 down.
    const auto px = static_cast<std::int32_t>(first.x * (736.0F / 120.0F));
    const auto py = static_cast<std::int32_t>(first.y * (254.0F / 80.0F));
    // The particle's own pixel must have its low byte at full strength.
    EXPECT_EQ(frame.At(px, py) & 0xFFU, 0xFFU);

    // Any buffer size, including none at all.
    TPixelBuffer empty;
    // An empty buffer has to be accepted without drawing anything.
    fluid.Render(empty);
    TPixelBuffer tiny(1, 1);
    fluid.Render(tiny);
    EXPECT_EQ(tiny.Pixels[0] >> 24U, 0xFFU);
}

TEST(FluidField, VelocityLookupWeighsTheCellByItsOwnFraction) {
    TFluidField field;
    // Cell (10, 20) is stored at (11, 21); its right and lower neighbours follow.
    field.u[21 * 122 + 11] = 1.0F;
    field.u[21 * 122 + 12] = 3.0F;
    field.u[22 * 122 + 11] = 5.0F;
    // Offsets are 0.25 across and 0.5 down, and the expected value works out to 2.75. v was never
    // set, so the y velocity is 0.
    EXPECT_FLOAT_EQ(field.getXVelocity(10.25F, 20.5F), (0.25F + 2.25F + 0.5F + 2.5F) / 2.0F);
    EXPECT_EQ(field.getYVelocity(10.25F, 20.5F), 0.0F);
    field.interpolate = false;
    // Without interpolation the lookup gives the cell's own value.
    EXPECT_EQ(field.getXVelocity(10.25F, 20.5F), 1.0F);
    // Outside the stored cells the fluid is still.
    EXPECT_EQ(field.getXVelocity(500.0F, 20.0F), 0.0F);
    EXPECT_EQ(field.getXVelocity(10.0F, -3.0F), 0.0F);
    EXPECT_EQ(field.getXVelocity(std::nanf(""), 1.0F), 0.0F);
    field.setVelocity(-1, 5, 9.0F, 9.0F); // ignored
    // Column 120 is one past the last cell, 119.
    field.setVelocity(120, 5, 9.0F, 9.0F);
}

TEST(FluidField, BoundaryMirrorsOrNegatesTheWallVelocity) {
    TFluidField field;
    TFloatArray x(static_cast<std::size_t>(field.size), 0.0F);
    const auto at = [&](int i, int j) -> float& {
        return x[static_cast<std::size_t>(j * 122 + i)];
    };
    at(1, 5) = 2.0F;  // next to the left wall
    at(7, 80) = 3.0F; // next to the bottom wall
    at(1, 1) = 4.0F;  // next to the top-left corner
    // Mode 1 negates across the left and right walls and copies across the top and bottom, and
    // each corner takes the mean of its two neighbours.
    field.setBoundary(1, x);
    EXPECT_EQ(at(0, 5), -2.0F);
    // Stored row 81 is the border under stored row 80, which is cell row 79.
    EXPECT_EQ(at(7, 81), 3.0F);
    EXPECT_EQ(at(1, 0), 4.0F);
    EXPECT_EQ(at(0, 1), -4.0F);
    EXPECT_EQ(at(0, 0), 0.0F); // ½ (4 − 4)
    // Mode 2 swaps the roles: top and bottom are negated, left and right copied.
    field.setBoundary(2, x);
    EXPECT_EQ(at(0, 5), 2.0F);
    EXPECT_EQ(at(7, 81), -3.0F);
    EXPECT_EQ(at(1, 0), -4.0F);
}

TEST(FluidField, PushSettlesWithoutBlowingUp) {
    // The skewed relaxation keeps a faint swirl going, but it never grows back towards the push.
    TFluidField field;
    field.setVelocity(60, 40, 4.0F, -4.0F);
    for (int step = 0; step < 1000; ++step) {
        field.update();
        float largest = 0.0F;
        for (std::size_t k = 0; k < field.u.size(); ++k) {
            ASSERT_TRUE(std::isfinite(field.u[k]) && std::isfinite(field.v[k])) << step;
            largest = std::max({largest, std::fabs(field.u[k]), std::fabs(field.v[k])});
        }
        // Below the push of 4 for the first 10 steps, then below 0.5 from there on.
        ASSERT_LT(largest, step < 10 ? 4.0F : 0.5F) << step;
    }
}

} // namespace
