// Stands in for a library folder that has no sources yet, so the target exists for its dependants.
