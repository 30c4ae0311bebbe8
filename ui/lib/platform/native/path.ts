// The app's per-user folders, and paths joined and split the way the native side reads them.
import { invoke } from './invoke';

export function appDataDir(): Promise<string> {
	return invoke<string>('plugin:path|resolve_directory', { directory: 'AppData' });
}

export function appLocalDataDir(): Promise<string> {
	return invoke<string>('plugin:path|resolve_directory', { directory: 'AppLocalData' });
}

export function join(...paths: string[]): Promise<string> {
	return invoke<string>('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
	return invoke<string>('plugin:path|dirname', { path });
}
