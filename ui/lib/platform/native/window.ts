// The calling window: hide it, or close it (which ends the app when it is the last one).
import { invoke } from './invoke';

export async function hideWindow(): Promise<void> {
	await invoke('plugin:window|hide');
}

export async function closeWindow(): Promise<void> {
	await invoke('plugin:window|close');
}
