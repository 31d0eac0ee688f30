// The choice of a vector loop family's specialisation from a context's state, shared by
// the files that build one family each. FAMILY is a type of the including file's own
// (in its unnamed namespace, so these instantiations stay in that file and its
// instruction set) with a static member template
//   template <bool ROWS, bool PALETTE, bool WRAP, bool FOG, bool LOD, int BLEND> static auto loop()
// giving the span loop (ROWS false) or the rows loop (ROWS true) of a state.
#pragma once

#include "platform/board/board_tail.h"  // BlendKind

template <class FAMILY, bool ROWS, bool PALETTE, bool WRAP, bool FOG, bool LOD>
auto pick_family_blend(int blend)
{
    switch (blend) {
    case BLEND_ADD: return FAMILY::template loop<ROWS, PALETTE, WRAP, FOG, LOD, BLEND_ADD>();
    case BLEND_MULTIPLY: return FAMILY::template loop<ROWS, PALETTE, WRAP, FOG, LOD, BLEND_MULTIPLY>();
    default: return FAMILY::template loop<ROWS, PALETTE, WRAP, FOG, LOD, BLEND_REPLACE>();
    }
}

template <class FAMILY, bool ROWS, bool PALETTE, bool WRAP>
auto pick_family_fog(bool fog, bool lod, int blend)
{
    if (fog)
        return lod ? pick_family_blend<FAMILY, ROWS, PALETTE, WRAP, true, true>(blend)
                   : pick_family_blend<FAMILY, ROWS, PALETTE, WRAP, true, false>(blend);
    return lod ? pick_family_blend<FAMILY, ROWS, PALETTE, WRAP, false, true>(blend)
               : pick_family_blend<FAMILY, ROWS, PALETTE, WRAP, false, false>(blend);
}

template <class FAMILY, bool ROWS>
auto pick_family(bool palette, bool wrap, bool fog, bool lod, int blend)
{
    if (palette)
        return wrap ? pick_family_fog<FAMILY, ROWS, true, true>(fog, lod, blend)
                    : pick_family_fog<FAMILY, ROWS, true, false>(fog, lod, blend);
    return wrap ? pick_family_fog<FAMILY, ROWS, false, true>(fog, lod, blend)
                : pick_family_fog<FAMILY, ROWS, false, false>(fog, lod, blend);
}
