// What a test file waits for at this moment, each wait by name and age. A file that outlives its bound
// is sent SIGUSR2 by the runner (run-files.mjs) and prints this list: the one account of where it hangs
// when no test has failed and its output says nothing.
const pending = new Set();

/** Resolves or rejects as `promise` does, listed as waiting for `what` until then. */
export async function waitingFor(what, promise) {
	const wait = { what, since: Date.now() };
	pending.add(wait);
	try {
		return await promise;
	} finally {
		pending.delete(wait);
	}
}

/** The waits pending now, oldest first, one line each. */
export function pendingWaits(now = Date.now()) {
	return [...pending].map(({ what, since }) => `${what} (for ${Math.round((now - since) / 1000)} s)`);
}

process.on('SIGUSR2', () => {
	const waits = pendingWaits();
	process.stderr.write(
		waits.length === 0
			? '\nwaiting for nothing named\n'
			: `\nstill waiting for:\n${waits.map((line) => `  ${line}\n`).join('')}`
	);
});
