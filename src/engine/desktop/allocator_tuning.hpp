#pragma once

namespace eng {

// Keeps the large blocks a frame allocates and frees (text pictures,
// offscreen layers, textures of the software renderer) in the heap for the
// next one, instead of handing each back to the system and taking it again,
// page by page, on the next screen, whichever thread made them. Called by the hosts before anything is
// drawn; calling it again changes nothing.
void keepLargeBlocksForReuse();

}  // namespace eng
