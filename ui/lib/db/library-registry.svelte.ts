// The user's libraries (music sources), kept in local storage and mirrored in one reactive list.
// SMB passwords never enter either: they live in the desktop's secret store, one entry per library (one
// that an earlier installation left in local storage stays there until the secret store takes it). What
// the store refused is held for the session only, so the record says so, with no secret in it: a password
// not kept, for the library's screen to ask for again, and one set to none whose earlier one the store
// still holds, removed at the next start before anything reads it (also when a password given after it
// was not kept either).
import { format } from 'date-fns';
import { errorMessage } from '$lib/platform/native';
import { deleteSecret, getSecret, setSecret } from '$lib/platform/native/secrets';
import { listByPrefix, removeKey, setJSON } from '$lib/platform/storage';
import { forgetSmbCredentials } from '$lib/smb/commands';
import { sameRow } from './same-row';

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
	/** SMB: the secret store refused the password last given, which was held for that session only. */
	passwordNotKept?: true;
	/** SMB: the password was set to none, but the store refused to remove the earlier one, which it holds. */
	passwordNotRemoved?: true;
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
/** Passwords an earlier installation left in local storage: they stay there until the secret store holds one. */
const unmovedPasswords = new Map<string, string>();

/** The entry in local storage: the record, with a password not yet moved out where there is one. */
function saveRecord(library: LibraryRecord): void {
	const unmoved = unmovedPasswords.get(library.libraryId);
	setJSON(storageKey(library.libraryId), unmoved === undefined ? library : { ...library, password: unmoved });
}

type PasswordMark = 'passwordNotKept' | 'passwordNotRemoved';

/** The marks are the registry's own: a record handed in carries none (a peer's would not hold here). */
function withoutMarks<T extends LibraryInput>({
	passwordNotKept: _kept,
	passwordNotRemoved: _removed,
	...rest
}: T) {
	return rest;
}

/** Sets (true) or clears (false) the marks named, leaving the other as it is. */
function markPassword(libraryId: string, change: Partial<Record<PasswordMark, boolean>>): void {
	const index = indexOf(libraryId);
	if (index < 0) return;
	const current = libraries[index];
	const marks = Object.entries(change) as [PasswordMark, boolean][];
	if (marks.every(([mark, set]) => (current[mark] === true) === set)) return;
	const library = { ...current };
	for (const [mark, set] of marks) {
		if (set) library[mark] = true;
		else delete library[mark];
	}
	libraries[index] = library;
	saveRecord(library);
}

/**
 * A share without a password needs no secret: an earlier one is removed, where the store lets it be. At a
 * start it is the removal a former session owed, which leaves the word on the password given after it.
 */
async function forgetPassword(libraryId: string, { owed = false } = {}): Promise<void> {
	pendingPasswords.set(libraryId, '');
	if (unmovedPasswords.delete(libraryId)) {
		const current = libraries.find((library) => library.libraryId === libraryId);
		if (current) saveRecord(current);
	}
	try {
		await deleteSecret(secretKey(libraryId));
		if (pendingPasswords.get(libraryId) !== '') return;
		pendingPasswords.delete(libraryId);
		markPassword(
			libraryId,
			owed ? { passwordNotRemoved: false } : { passwordNotKept: false, passwordNotRemoved: false }
		);
	} catch (error) {
		// The empty password holds for this session, and the mark makes the next start hold it as well.
		console.warn('LIBRARY REGISTRY | Earlier password not removed |', {
			libraryId,
			error: errorMessage(error)
		});
		if (pendingPasswords.get(libraryId) === '' && !owed)
			markPassword(libraryId, { passwordNotKept: false, passwordNotRemoved: true });
	}
}

function storePassword(libraryId: string, password: string): Promise<void> {
	if (password === '') return forgetPassword(libraryId);
	pendingPasswords.set(libraryId, password);
	return setSecret(secretKey(libraryId), password).then(
		() => {
			if (pendingPasswords.get(libraryId) === password) {
				pendingPasswords.delete(libraryId);
				markPassword(libraryId, { passwordNotKept: false, passwordNotRemoved: false });
			}
			if (unmovedPasswords.delete(libraryId)) {
				const current = libraries.find((library) => library.libraryId === libraryId);
				if (current) saveRecord(current);
			}
		},
		(error) => {
			// The password stays in memory for this session. One an earlier installation left in local storage
			// is still kept there; any other is gone at the next start, which the record tells. A removal still
			// owed stays owed: the store holds what was there before.
			console.error('LIBRARY REGISTRY | Password not stored |', { libraryId, error: errorMessage(error) });
			const current = pendingPasswords.get(libraryId) === password;
			if (current && unmovedPasswords.get(libraryId) !== password)
				markPassword(libraryId, { passwordNotKept: true });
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
		libraries.push(withoutPassword(record));
		if (record.passwordNotRemoved) void forgetPassword(record.libraryId, { owed: true });
		else if (typeof record.password === 'string') {
			// Moved at each start until the secret store takes it; the refusal is logged where it is met.
			unmovedPasswords.set(record.libraryId, record.password);
			storePassword(record.libraryId, record.password).catch(() => {});
		}
	}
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

/**
 * The record is in at once (a missing id or type throws at once); the answer waits for a password given
 * to be stored and rejects with the secret store's error. Without a password it settles at once.
 */
export function addLibrary({ libraryId, type, enabled = false, password, ...rest }: LibraryInput): Promise<{
	library: LibraryRecord;
	added: boolean;
}> {
	if (!libraryId) throw new Error('CRITICAL | addLibrary requires a libraryId');
	if (hasLibrary(libraryId)) return Promise.resolve({ library: getLibrary(libraryId), added: false });
	if (!type) throw new Error('CRITICAL | addLibrary requires a type');
	console.info('ADD LIBRARY |', type, libraryId);
	const library: LibraryRecord = { ...withoutMarks(rest), libraryId, type, enabled };
	saveRecord(library);
	libraries.push(library);
	const stored = password === undefined ? Promise.resolve() : storePassword(libraryId, password);
	return stored.then(() => ({ library, added: true }));
}

/** As `addLibrary`: the change is in at once, and the answer waits for a password given to be stored. */
export function updateLibrary(libraryId: string, partial: LibraryInput): Promise<void> {
	const index = indexOf(libraryId);
	const current = getLibrary(libraryId);
	const library = withoutPassword({ ...current, ...partial });
	// The availability checks find most libraries as they were, every few seconds: an entry replaced by an
	// equal one would redraw every screen that reads the registry. A screen may have changed the entry in
	// place before it asks for the update, so the stored record is compared on its own (by `setJSON`).
	if (!sameRow(library, current)) libraries[index] = library;
	saveRecord(library);
	return partial.password === undefined ? Promise.resolve() : storePassword(libraryId, partial.password);
}

/** Stores a library's password, rejecting with the secret store's error when it cannot be kept. */
export function setLibraryPassword(libraryId: string, password: string): Promise<void> {
	return storePassword(libraryId, password);
}

/** Every trace of a library's login goes with it: the password in the secret store and the proxy's copy. */
async function forgetLibrary({ libraryId, type }: LibraryRecord): Promise<void> {
	removeKey(storageKey(libraryId));
	pendingPasswords.delete(libraryId);
	unmovedPasswords.delete(libraryId);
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

/** Takes the library out of the list with its login; what it brought into the database is the caller's. */
export async function unregisterLibrary(libraryId: string): Promise<void> {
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

export interface UnkeptPassword {
	libraryId: string;
	error: string;
}

/**
 * Libraries from a peer: a known one only takes the peer's address, a new one is added enabled. Every
 * record is in at once; the answer lists the libraries whose password the secret store refused, each with
 * its error (such a password is held for this session only).
 */
export async function upsertLibraries(records: LibraryInput[]): Promise<UnkeptPassword[]> {
	const saves = records.map(async (record): Promise<UnkeptPassword | undefined> => {
		const libraryId = record.libraryId;
		try {
			if (libraryId && hasLibrary(libraryId)) await updateLibrary(libraryId, { ip: record.ip });
			else await addLibrary({ ...record, enabled: true });
			return undefined;
		} catch (error) {
			if (!libraryId || !hasLibrary(libraryId)) throw error;
			return { libraryId, error: errorMessage(error) };
		}
	});
	return (await Promise.all(saves)).filter((unkept) => unkept !== undefined);
}

export async function getLibraryPassword(libraryId: string): Promise<string> {
	return pendingPasswords.get(libraryId) ?? (await getSecret(secretKey(libraryId))) ?? '';
}

load();
