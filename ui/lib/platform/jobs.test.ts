// The job queue: order, one job at a time, failures, cancel requests and the active lists.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LibraryJob } from './jobs.svelte';

type Jobs = typeof import('./jobs.svelte');
let jobs: Jobs;

beforeEach(async () => {
	vi.resetModules();
	jobs = await import('./jobs.svelte');
});
afterEach(() => vi.useRealTimers());

/** A job body that runs until released, recording when it starts. */
function gate(log: string[], name: string) {
	let release!: (value?: unknown) => void;
	let fail!: (error: unknown) => void;
	const done = new Promise((resolve, reject) => ((release = resolve), (fail = reject)));
	return {
		run: () => {
			log.push(name);
			return done;
		},
		release,
		fail
	};
}

const job = (libraryId: string, run: (job: LibraryJob) => unknown, type = 'scan') =>
	jobs.enqueueJob({ type, libraryId, label: 'Scan folders', run });

describe('enqueueJob', () => {
	it('builds a pending record with its id from type, library, time and the count since page load', () => {
		vi.useFakeTimers({ now: new Date('2025-01-02T03:04:05.006Z') });
		const first = job('lib-a', () => {});
		const second = job('lib-a', () => {}, 'ingest');
		expect(first.jobId).toBe(`scan:lib-a:${Date.parse('2025-01-02T03:04:05.006Z')}:0`);
		expect(second.jobId).toMatch(/^ingest:lib-a:\d+:1$/);
		expect(second).toMatchObject({
			status: 'pending',
			errors: [],
			scanFolders: 0,
			cancelRequested: false,
			queuedAt: '2025-01-02T03:04:05.006Z',
			startedAt: '',
			finishedAt: ''
		});
	});
});

describe('running jobs', () => {
	it('runs one job at a time in queue order, also across libraries', async () => {
		const log: string[] = [];
		const a = gate(log, 'a');
		const b = gate(log, 'b');
		const c = gate(log, 'c');
		const [ja, jb, jc] = [job('x', a.run), job('y', b.run), job('x', c.run)];
		await vi.waitFor(() => expect(ja.status).toBe('running'));
		expect([jb.status, jc.status]).toEqual(['pending', 'pending']);
		a.release('first');
		await ja.finished;
		await vi.waitFor(() => expect(jb.status).toBe('running'));
		expect(jc.status).toBe('pending');
		b.release();
		c.release();
		await jc.finished;
		expect(log).toEqual(['a', 'b', 'c']);
		expect(ja).toMatchObject({ status: 'done', result: 'first' });
		expect(ja.finishedAt).not.toBe('');
	});

	it.each([
		['a plain text', 'disk gone', 'disk gone'],
		['an error', new Error('broken'), 'broken']
	])('ends a job that throws %s as failed and starts the next', async (_, thrown, message) => {
		const failing = job('x', () => Promise.reject(thrown));
		const next = job('x', () => 'ok');
		const record = await failing.finished;
		expect(record).toBe(failing);
		expect(failing.status).toBe('failed');
		expect(failing.error).toBeInstanceOf(Error);
		expect(failing.error!.message).toBe(message);
		expect((await next.finished).status).toBe('done');
	});

	it('starts a job queued from inside a running job after the current batch', async () => {
		const log: string[] = [];
		let inner: ReturnType<typeof job> | undefined;
		const outer = job('x', () => {
			log.push('outer');
			inner = job('x', () => void log.push('inner'));
		});
		const after = job('x', () => void log.push('after'));
		await after.finished;
		await inner!.finished;
		expect(outer.status).toBe('done');
		expect(log).toEqual(['outer', 'after', 'inner']);
	});
});

describe('cancel requests', () => {
	it('sets the flag on a running job for its body to read', async () => {
		const log: string[] = [];
		const g = gate(log, 'a');
		const running = job('x', g.run);
		await vi.waitFor(() => expect(running.status).toBe('running'));
		running.requestCancel();
		expect(running.cancelRequested).toBe(true);
		g.release();
		await running.finished;
	});

	it('clears a request made while the job was pending when the job starts', async () => {
		const log: string[] = [];
		const first = gate(log, 'first');
		job('x', first.run);
		const seen: boolean[] = [];
		const pending = job('x', (j) => void seen.push(j.cancelRequested));
		pending.requestCancel();
		expect(pending.cancelRequested).toBe(true);
		first.release();
		await pending.finished;
		expect(seen).toEqual([false]);
	});
});

describe('stopJobs', () => {
	it('asks the running job to stop and awaits it, drops the pending ones, and leaves other libraries be', async () => {
		const log: string[] = [];
		const first = gate(log, 'first');
		const running = job('x', (j) => first.run().then(() => j.cancelRequested && log.push('stopped')));
		const pendingOwn = job('x', () => void log.push('own'));
		const other = job('y', () => void log.push('other'));
		await vi.waitFor(() => expect(running.status).toBe('running'));
		let stopped = false;
		const stopping = jobs.stopJobs({ libraryId: 'x' }).then(() => (stopped = true));
		await Promise.resolve();
		expect(stopped).toBe(false);
		first.release();
		await stopping;
		await other.finished;
		expect(log).toEqual(['first', 'stopped', 'other']);
		expect(running.status).toBe('done');
		expect(pendingOwn).toMatchObject({ status: 'failed', error: new Error('Stopped before it started') });
		expect(jobs.listJobs()).toEqual([]);
	});

	it('drops a job chained by the stopped one once it ends', async () => {
		const log: string[] = [];
		const first = gate(log, 'first');
		const running = job('x', first.run);
		void running.finished.then(({ status }) => status === 'done' && job('x', () => void log.push('chained')));
		await vi.waitFor(() => expect(running.status).toBe('running'));
		const stopping = jobs.stopJobs({ libraryId: 'x' });
		first.release();
		await stopping;
		await vi.waitFor(() => expect(jobs.hasJobs()).toBe(false));
		expect(log).toEqual(['first']);
	});
});

describe('listJobs and hasJobs', () => {
	it('lists the active jobs per library and in all, and forgets ended ones', async () => {
		expect(jobs.listJobs({ libraryId: 'never' })).toEqual([]);
		expect(jobs.hasJobs()).toBe(false);
		const log: string[] = [];
		const g = gate(log, 'a');
		const a = job('lib-a', g.run);
		const b = job('lib-b', () => {});
		expect(jobs.listJobs({ libraryId: 'lib-a' })).toEqual([a]);
		expect(jobs.listJobs()).toEqual([a, b]);
		expect(jobs.listJobs({ libraryId: '' })).toEqual([a, b]);
		expect(jobs.hasJobs()).toBe(true);
		expect(jobs.hasJobs({ libraryId: 'never' })).toBe(false);
		g.release();
		await b.finished;
		expect(jobs.listJobs()).toEqual([]);
		expect(jobs.hasJobs({ libraryId: 'lib-a' })).toBe(false);
		expect(a.status).toBe('done');
	});
});
