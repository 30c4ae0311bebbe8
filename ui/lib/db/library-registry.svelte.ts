// The user's libraries (music sources), kept in local storage and mirrored in one reactive list.
// SMB passwords never enter either: they live in the desktop's secret store, one entry per library.
import { format } from 'date-fns';
import { errorMessage } from '$lib/platform/native';
import { deleteSecret, getSecret, setSecret } from '$lib/platform/native/secrets';
import { listByPrefix, removeKey, setJSON } from '$lib/platform/storage';
import { forgetSmbCredentials } from '$lib/smb/commands';
import { removeLibraryContent } from './whole';

export type LibraryType = 'filesystem' | 'smb' | 'dlna';

export interface LibraryRecord {
	libraryId: string;
	type: LibraryType;
	enabled: boolean;
	friendlyName?: string;
	importedAt?: string;
	lastScannedAt?: string;
	rootPath?: string;
	pathAvailable?: boolean;
	host?: string;
	share?: string;
	username?: string;
	port?: number;
	proxyAvailable?: boolean;
	ip?: string;
	tailscaleIp?: string;
	lanAvailable?: boolean;
	tailscaleAvailable?: boolean;
	href?: string;
	server?: string;
	/** A DLNA library also keeps its device description's fields. */
	[field: string]: unknown;
}

/** A record as callers hand it in: it may carry the password that is stored apart. */
export type LibraryInput = Partial<LibraryRecord> & { password?: string };

const KEY_PREFIX = 'library:';
const storageKey = (libraryId: string) => `${KEY_PREFIX}${libraryId}`;
const secretKey = (libraryId: string) => `library-password:${libraryId}`;

export const libraries: LibraryRecord[] = $state([]);

/** Passwords handed over but not yet confirmed by the secret store, so readers never miss them. */
const pendingPasswords = new Map<string, string>();

function storePassword(libraryId: string, password: string): Promise<void> {
	pendingPasswords.set(libraryId, password);
	return setSecret(secretKey(libraryId), password).then(
		() => {
			if (pendingPasswords.get(libraryId) === password) pendingPasswords.delete(libraryId);
		},
		(error) => {
			// The password stays in memory for this session; the record says nothing of it.
			console.error('LIBRARY REGISTRY | Password not stored |', { libraryId, error: errorMessage(error) });
			throw error;
		}
	);
}

function withoutPassword(record: LibraryInput): LibraryRecord {
	const { password: _password, ...rest } = record;
	return rest as LibraryRecord;
}

function load(): void {
	const records = listByPrefix<LibraryInput>(KEY_PREFIX).filter(
		(record): record is LibraryRecord & { password?: string } => typeof record.libraryId === 'string'
	);
	for (const record of records) {
		if (typeof record.password === 'string') moveStoredPassword(record.libraryId, record.password);
		libraries.push(withoutPassword(record));
	}
}

/** A password an earlier installation left in local storage: moved once, and kept there until moved. */
function moveStoredPassword(libraryId: string, password: string): void {
	storePassword(libraryId, password).then(
		() => {
			const current = libraries.find((library) => library.libraryId === libraryId);
			if (current) setJSON(storageKey(libraryId), current);
		},
		() => {}
	);
}

function indexOf(libraryId: string): number {
	return libraries.findIndex((library) => library.libraryId === libraryId);
}

export function hasLibrary(libraryId: string): boolean {
	return indexOf(libraryId) >= 0;
}

export function getLibrary(libraryId: string): LibraryRecord {
	const library = libraries[indexOf(libraryId)];
	if (!library) throw new Error(`CRITICAL | Library not found | id: ${libraryId} url: ${location.href}`);
	return library;
}

function compareImported(a: LibraryRecord, b: LibraryRecord): number {
	if (a.enabled !== b.enabled) return a.enabled ? -1 : 1;
	if (a.importedAt === undefined || b.importedAt === undefined) {
		return Number(a.importedAt === undefined) - Number(b.importedAt === undefined);
	}
	return a.importedAt < b.importedAt ? -1 : a.importedAt > b.importedAt ? 1 : 0;
}

export function listLibraries({
	type,
	disabled = true
}: { type?: LibraryType; disabled?: boolean } = {}): LibraryRecord[] {
	return libraries
		.filter((library) => (type === undefined || library.type === type) && (disabled || library.enabled))
		.sort(compareImported);
}

export function enabledLibraryIds(): string[] {
	return libraries.filter((library) => library.enabled).map((library) => library.libraryId);
}

export function addLibrary({ libraryId, type, enabled = false, password, ...rest }: LibraryInput): {
	library: LibraryRecord;
	added: boolean;
} {
	if (!libraryId) throw new Error('CRITICAL | addLibrary requires a libraryId');
	if (hasLibrary(libraryId)) return { library: getLibrary(libraryId), added: false };
	if (!type) throw new Error('CRITICAL | addLibrary requires a type');
	console.info('ADD LIBRARY |', type, libraryId);
	const library: LibraryRecord = { ...rest, libraryId, type, enabled };
	setJSON(storageKey(libraryId), library);
	if (password !== undefined) storePassword(libraryId, password).catch(() => {});
	libraries.push(library);
	return { library, added: true };
}

export function updateLibrary(
	libraryId: string,
	partial: LibraryInput
): { id: string; partial: LibraryInput } {
	const index = indexOf(libraryId);
	const library = withoutPassword({ ...getLibrary(libraryId), ...partial });
	if (partial.password !== undefined) storePassword(libraryId, partial.password).catch(() => {});
	libraries[index] = library;
	setJSON(storageKey(libraryId), library);
	return { id: libraryId, partial };
}

/** Stores a library's password, rejecting with the secret store's error when it cannot be kept. */
export function setLibraryPassword(libraryId: string, password: string): Promise<void> {
	return storePassword(libraryId, password);
}

/** Every trace of a library's login goes with it: the password in the secret store and the proxy's copy. */
async function forgetLibrary({ libraryId, type }: LibraryRecord): Promise<void> {
	removeKey(storageKey(libraryId));
	pendingPasswords.delete(libraryId);
	if (type === 'smb') {
		try {
			await forgetSmbCredentials(libraryId);
		} catch (error) {
			console.error('LIBRARY REGISTRY | Proxy login not dropped |', {
				libraryId,
				error: errorMessage(error)
			});
		}
	}
	try {
		await deleteSecret(secretKey(libraryId));
	} catch (error) {
		console.error('LIBRARY REGISTRY | Password not removed |', { libraryId, error: errorMessage(error) });
	}
}

export async function deleteLibrary(libraryId: string): Promise<void> {
	if (!libraryId || typeof libraryId !== 'string') {
		throw new Error(`CRITICAL | deleteLibrary requires a valid libraryId, got: ${libraryId}`);
	}
	await removeLibraryContent(libraryId);
	const index = indexOf(libraryId);
	if (index < 0) return;
	const [removed] = libraries.splice(index, 1);
	await forgetLibrary(removed);
}

export async function clearLibraries(): Promise<void> {
	await Promise.all(libraries.splice(0).map(forgetLibrary));
}

const now = () => format(new Date(), 'yyyy-MM-dd HH:mm');

export function markLibraryScanned(libraryId: string) {
	return updateLibrary(libraryId, { lastScannedAt: now() });
}

export function markLibraryImported(libraryId: string) {
	return updateLibrary(libraryId, { importedAt: now(), enabled: true });
}

/** Libraries from a peer: a known one only takes the peer's address, a new one is added enabled. */
export function upsertLibraries(records: LibraryInput[]): void {
	for (const record of records) {
		if (record.libraryId && hasLibrary(record.libraryId)) updateLibrary(record.libraryId, { ip: record.ip });
		else addLibrary({ ...record, enabled: true });
	}
}

export async function getLibraryPassword(libraryId: string): Promise<string> {
	return pendingPasswords.get(libraryId) ?? (await getSecret(secretKey(libraryId))) ?? '';
}

load();
