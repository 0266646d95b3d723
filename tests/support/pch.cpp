// The precompiled header is made from this empty file's target.
