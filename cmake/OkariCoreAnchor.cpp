// Keeps the core library non-empty while some of its folders are still empty.
namespace Okari { int coreLibraryAnchor = 0; }
