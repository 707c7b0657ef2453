// The self-extractor's complete executable image, embedded at build time
// from the varksfx program; the conversion writes it in front of an archive.
#pragma once

extern const unsigned char sfxStub[];
extern const unsigned int sfxStubSize;
