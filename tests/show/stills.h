// The stills of the show the capture program's pictures are held to.
#pragma once
#include "tests/support/picture.h"

// One capture of the whole show at this rate gives every still below: frame
// j is show time j / 4 exactly (44100 / 4 sound frames a step).
inline constexpr int stills_fps = 4;

struct Still {
    double seconds;
    const char* what;
    const char* sha256;
};

// The GL the table was taken on.
inline constexpr const char* table_renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
inline constexpr const char* table_version = "4.5 (Compatibility Profile) Mesa 22.3.6";

inline constexpr Still stills[] = {
    {0.0, "loading picture over the cloud", "cbeb482c28256519964f4c4dd1076e1fb94613822daae14cb062069a8838ec63"},
    {1.0, "loading picture half faded", "6ab02ab33756c323f7428d56760bc0295c9855f4b9bb565447e4b1078f4f81e8"},
    {10.0, "particles in black fog", "51ba9284798eea762023424134935324f0e20f81a9efb4a37da411b1414c5d05"},
    {18.0, "title subtracted at half strength", "72d01f3ecc0d6f9a7fe43ed60e29c734a1d3e7e4607d93a6aa6259beb9f86922"},
    {25.5, "last opening frame, title full", "98011176cd3a33f47a9e67cc52a3ab68c58154c2dc76116011170ff595cfbe05"},
    {25.75, "feedback under the first flash", "8bc0d77e0f81e7ed5fc0c6ca7bce39792332e3cdbf5bf0f92ada742f24a66af2"},
    {30.0, "feedback with the added picture", "530ca00da328199d1d2b7c5695eb060738bacd67cb255a196c7eae86c99cd28c"},
    {38.5, "second flash over the subtracted picture", "ae1f05113a0128667cf9218c73a17c6638db8d2e7befe902063273d398cd0b2b"},
    {45.0, "third flash", "0abc50df8a083e30c6d84111993dc8a989a411fceec4e59963222211d297ecba"},
    {51.25, "wobbling sphere, mip glows, bars, flash", "d8c40ab8c4364bbd4e5b7b2edd6f2caef3ecfc52d85c0724a95f68d8aaf53482"},
    {60.0, "bouncing sphere, mip glows, bars", "579b5e8cdaef7be01f0fbc2ac2ebdca6c5708fbd5728e493f14587089db2d00d"},
    {64.25, "greets subtracted, fading flash", "15a568f37fc5f5b737a3106c781f5c9fb3158e3d03bfaa4ab5d4a1746694049d"},
    {76.75, "last frame of the second object scene", "99eb3565b93ff565d0c5327074bb19f15de21f160abcd99c6963cbec5fbef33c"},
    {77.0, "closing picture under its flash", "b13abcb4c962ca62bd46b81a11178b80bb831f044379f11c39ce66f2e7b2d764"},
    {84.0, "closing picture half faded", "f3b00b913984516e8ab7e6534423c02e407141ef9aefbfb04a5f5a04feb0bfd7"},
    {86.0, "black to the end", "0b150fd32588b1daca5569992ebe559c0102c837306b1af4c44d35128ec58366"},
};
