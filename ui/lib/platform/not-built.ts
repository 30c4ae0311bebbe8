// Entry points of subsystems this build does not hold yet fail with one text, so their callers take their
// ordinary failure path (log, error notice) instead of meeting a missing function.
export class NotBuiltError extends Error {
	constructor(name: string) {
		super(`${name} is not available in this build yet`);
		this.name = 'NotBuiltError';
	}
}

export function notBuilt(name: string): Promise<never> {
	return Promise.reject(new NotBuiltError(name));
}
