// A look at a soundtrack's setup headers before the decoder is given them.
// The system's Vorbis decoder trusts some of their fields: a codebook of
// no dimensions makes it divide by zero (residue decoding) or loop without
// end (vector decoding), on the streaming thread's first fill. Such a file
// is refused here as the decoder refuses any other it cannot read.
#pragma once
#include <cstddef>
#include <cstdint>

// True when one setup packet (type 5, "vorbis") can be handed to the
// decoder: it parses as far as its residues and every codebook has one or
// more dimensions and every residue names books that exist. False for
// anything else, a packet cut short included.
bool vorbis_setup_safe(const uint8_t* packet, size_t size);

// True when every setup header that a reader of the file could put together
// from its pages is one that vorbis_setup_safe accepts: pages are found at
// any offset (a reader that seeks may land on one hidden inside another),
// and a packet may begin on any page of a stream. Bounded work: a file
// whose pages overlap more than any real file's do is refused.
bool soundtrack_headers_safe(const uint8_t* data, size_t size);
