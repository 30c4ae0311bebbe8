// A mutant is killed by the first sequence that fails: shrinking it would only tell why, at many runs' cost.
import fc from 'fast-check';

fc.configureGlobal({ endOnFailure: true });
