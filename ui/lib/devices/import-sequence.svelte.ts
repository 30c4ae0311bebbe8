// The import of another installation's library from its export link, in five stages the screen shows as
// they run. An import link can come from any web page, so nothing is fetched before the user agrees, and
// only what a library export carries is merged: its tables and its network libraries.
import { importDatabase } from '$lib/db/backup';
import {
	getLibrary,
	listLibraries,
	upsertLibraries,
	type LibraryInput
} from '$lib/db/library-registry.svelte';
import { syncTables } from '$lib/db/tables';
import { AnalyticsClient } from '$lib/platform/analytics';
import { toErrorMessage } from '$lib/platform/error-reporting';
import { BatchStrategy, foldAsync, tryCatch } from '$lib/platform/flow';
import { HttpClient } from '$lib/platform/http';
import { isBodyTooLong } from '$lib/platform/http-client';
import { ask } from '$lib/platform/native/dialog';
import { rebuildSearchIndex } from '$lib/search/rebuild';
import { registerSmbLibraries } from '$lib/smb/proxy';

export type StageStatus = 'pending' | 'active' | 'success' | 'error';

/** A library whose password the secret store did not keep, for the user to enter again. */
export interface UnkeptPassword {
	libraryId: string;
	name: string;
	error: string;
}

export interface Stage {
	id: number;
	name: string;
	label: string;
	status: StageStatus;
	progress: number;
}

type Context = Record<string, unknown> & { src?: string };

interface Step {
	name: string;
	fn: (context: Context) => Promise<unknown> | unknown;
	activeLabel?: string;
	successLabel?: string;
	label?: string;
}

/** The tables a library export holds besides its lyrics; the answer must hold every one as a list. */
const payloadTables = [...syncTables, 'lyrics'] as const;
const networkKinds = new Set(['smb', 'dlna']);
/** The peer's connection is set up in this time; its answer may take longer. */
const CONNECT_MS = 5000;
/** Above the 10 s the export route may wait for its page before it answers, with room for a slow reply. */
const STALL_MS = 20000;
/** Well above any real library's export; a peer that sends more is broken or hostile, and the page would
 * hold it whole. */
const MAX_EXPORT_MIB = 512;

function checkPayload(data: unknown): Record<string, unknown> {
	if (typeof data !== 'object' || data === null || Array.isArray(data)) {
		throw new Error('Not a library export: the answer is not a JSON object');
	}
	const payload = data as Record<string, unknown>;
	for (const table of syncTables) {
		if (!Array.isArray(payload[table])) throw new Error(`Not a library export: ${table} is not a list`);
	}
	return payload;
}

/** Folder libraries name paths on the other machine: taking one would grant its path here. */
function networkLibraries(records: unknown): LibraryInput[] {
	if (!Array.isArray(records)) throw new Error('Not a library export: libraries is not a list');
	return records.filter((record: LibraryInput) => {
		if (record?.type === undefined || networkKinds.has(record.type)) return true;
		console.warn('SYNC | Library skipped |', { libraryId: record.libraryId, type: record.type });
		return false;
	});
}

async function insert({ dbJson }: Context) {
	const payload = checkPayload(dbJson);
	const total = payload.total_albums;
	const count = total === undefined || total === null || total === 0 || total === '' ? 'Unknown' : total;
	const tables = Object.fromEntries(
		payloadTables.filter((table) => payload[table] !== undefined).map((table) => [table, payload[table]])
	);
	await importDatabase(tables);
	if (!('libraries' in payload)) return { count };
	const merged = networkLibraries(payload.libraries);
	// A password the secret store refused is held for this session only, so the shares still stream.
	const refused = await upsertLibraries(merged);
	await registerWithProxy(new Set(merged.map((record) => record.libraryId)));
	const unkeptPasswords: UnkeptPassword[] = refused.map(({ libraryId, error }) => {
		const { friendlyName, host, share } = getLibrary(libraryId);
		return { libraryId, name: friendlyName || `${host}/${share}`, error };
	});
	for (const unkept of unkeptPasswords) console.warn('SYNC | Password not kept |', unkept);
	return { count, unkeptPasswords };
}

/** The proxy otherwise learns the new shares' logins only at the next start, so they could not stream
 * before then. A share it refuses is marked as the start-up marks it; the import itself stands. */
async function registerWithProxy(libraryIds: Set<string | undefined>) {
	const imported = listLibraries({ type: 'smb' }).filter((library) => libraryIds.has(library.libraryId));
	if (imported.length === 0) return;
	try {
		await registerSmbLibraries(imported);
	} catch (error) {
		console.warn('SYNC | SMB proxy registration failed |', toErrorMessage(error));
	}
}

const steps: Step[] = [
	{
		name: 'Initializing',
		fn: async ({ src }) => {
			console.info('SYNC | src', src);
			if (!src) throw new Error('Missing import URL.');
			const agreed = await ask(
				`Import the music library offered at ${src}?\n\nIts albums, tracks, playlists and network libraries will be added to this device.`
			);
			if (!agreed) throw new Error('Import cancelled: nothing was downloaded.');
		}
	},
	{
		name: 'Downloading',
		activeLabel: 'Downloading database...',
		successLabel: 'Download complete.',
		fn: async ({ src }) => {
			try {
				const { data, status, headers } = await HttpClient.get(src!, {
					timeout: CONNECT_MS,
					stallTimeout: STALL_MS,
					maxBytes: MAX_EXPORT_MIB * 1024 * 1024
				});
				return { data, status, headers, dbJson: data };
			} catch (error) {
				if (!isBodyTooLong(error)) throw error;
				throw new Error(
					`The offered library is larger than ${MAX_EXPORT_MIB} MiB, more than any library export: nothing was imported.`,
					{ cause: error }
				);
			}
		}
	},
	{
		name: 'Inserting',
		activeLabel: 'Importing records...',
		successLabel: 'Database updated.',
		fn: insert
	},
	{
		name: 'Indexing',
		activeLabel: 'Re-indexing search...',
		fn: () => rebuildSearchIndex()
	},
	{
		name: 'Complete',
		fn: ({ count }) => {
			void AnalyticsClient.captureEvent('database_synced', { albums_count: count });
			console.info('SYNC | Completed.');
		}
	}
];

const isRecord = (value: unknown): value is Record<string, unknown> =>
	typeof value === 'object' && value !== null && !Array.isArray(value);

class Sequence {
	stages: Stage[] = $state(
		steps.map((step, index) => ({
			id: index + 1,
			name: step.name,
			label: 'Pending...',
			status: 'pending' as StageStatus,
			progress: Math.round(((index + 1) / steps.length) * 100)
		}))
	);
	error = $state('');
	/** The libraries of the last run whose passwords were not kept. */
	unkeptPasswords: UnkeptPassword[] = $state([]);

	/** The stage to show: the running or failed one, else the next to run, else the last. */
	get current(): Stage {
		return (
			this.stages.find((stage) => stage.status === 'active' || stage.status === 'error') ??
			this.stages.find((stage) => stage.status === 'pending') ??
			this.stages[this.stages.length - 1]
		);
	}

	get isComplete(): boolean {
		return this.stages.every((stage) => stage.status === 'success');
	}

	private mark(index: number, status: StageStatus, label: string) {
		Object.assign(this.stages[index], { status, label });
	}

	/** One run from the first step; it never throws, a failure ends in the error text. */
	run(context: Context): Promise<unknown> {
		this.error = '';
		this.unkeptPasswords = [];
		steps.forEach((step, index) => this.mark(index, 'pending', step.label ?? 'Pending...'));
		return tryCatch(
			() =>
				foldAsync(
					steps,
					async (acc: Context, step, index) => {
						this.mark(index, 'active', step.activeLabel ?? 'Processing...');
						const result = await step.fn(acc);
						this.mark(index, 'success', step.successLabel ?? 'Done');
						if (isRecord(result) && Array.isArray(result.unkeptPasswords))
							this.unkeptPasswords = result.unkeptPasswords as UnkeptPassword[];
						return isRecord(result) ? { ...acc, ...result } : acc;
					},
					context,
					{ strategy: BatchStrategy.throw }
				),
			{
				onError: (error) => {
					this.error = toErrorMessage(error);
					const active = this.stages.findIndex((stage) => stage.status === 'active');
					if (active >= 0) this.mark(active, 'error', 'Failed');
				}
			}
		)();
	}
}

/** One sequence for the page's lifetime: every visit of the screen runs it anew. */
export const ImportSequence = new Sequence();
